// Writers of the engine's resource formats, one per loader: what tests, fuzz
// seeds, the resource-set maker and wkx-mkres write resources with.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace WKX {

// A filler net file from unit lines ("ids,value,name"): head, body MD5,
// body through the loading table's inverse.
std::string write_filler(const std::string& unitLines);
// A keyword net from keyword lines: key-form lines without "CRC" get one
// appended, plain lines of three fields get their checksum field; then every
// byte through the saving table. Lines that already carry a checksum stay.
std::string write_keyword(const std::string& keywordLines);
// One keyword line's checksum made, as write_keyword does (no cipher).
std::string checksum_keyword_line(const std::string& line);
// One entry of a named-entry table: its values as raw little-endian bytes.
struct ModelEntry {
    std::string name;
    std::string type; // "float", "short", "char", ...
    int32_t rows = 0; // dim_outer
    int32_t cols = 0; // dim_inner
    uint32_t qlo = 0, qhi = 0;
    std::string data;
};
// A 128-entry named-entry table (13400 bytes) and its data.
std::string write_mlp_table(const std::string& tableType, const std::vector<ModelEntry>& entries,
                            const std::vector<std::pair<std::string, std::string>>& params);
// A 256-entry table (25688 bytes) of the CNN models and its data.
std::string write_cnn_table(const std::string& tableType, const std::vector<ModelEntry>& entries);
// The body of an "MLP_ENN" model: the sections "ENN_PARAM" (the table) and
// "ENN_MODEL" (the layer configuration text), each behind its section head.
std::string write_enn_body(const std::string& cnnTable, const std::string& config);
// The uncompressed model image: outer head with the body's MD5, section
// head, body. "MLP_AGE" and "MLP_GEND" bodies start at 444. encrypt: format
// 3, "ENCRYPT" and the body through the model table's inverse; format sets
// the format field otherwise.
std::string write_model_image(const std::string& modelType, const std::string& body, bool encrypt, int format = 1,
                              const uint8_t* readTable = nullptr);
// (An "MLP_ENN" image counts its two sections in its section head.)
// The image as the model loaders take it: a u32 total and raw snappy data.
std::string write_model(const std::string& modelType, const std::string& body, bool encrypt, int format = 1);
// A keyword resource with a decoder-confidence network: the outer section
// "WKX_KEYWORD_WITH_DECCONFIDENCE" holding "KEYWORD" (a keyword net as
// write_keyword makes it from the lines) and "DNN_MODEL" (a model image of
// the table, its body enciphered through the loading table when
// encryptModel). encrypt: the outer data through the loading table's inverse.
std::string write_confidence(const std::string& keywordLines, const std::string& table, bool encrypt,
                             bool encryptModel, const char* modelName = "DNN_MODEL");
// The WFST family. A raw snappy block behind its u32 total (its own four
// bytes counted), padded to a multiple of 4.
std::string write_snappy_unit(const std::string& data);
// A family unit: the image through the family table's inverse, compressed.
std::string write_family_unit(const std::string& image);
// A container section: its head (MD5 of the image, stored and decompressed
// lengths) and the unit; "G2P" gives a head without data.
std::string write_container_section(const std::string& type, const std::string& image);
// The top head "WfstRes" and the sections.
std::string write_container(const std::vector<std::string>& sections);
enum { kWfstImageHeadSize = 544 };
struct WfstArcSpec {
    uint32_t target;
    uint16_t cost;
    uint32_t label; // 0 on non-emitting arcs
};
struct WfstNodeSpec {
    int8_t level = 0;
    std::vector<WfstArcSpec> emitting;
    std::vector<WfstArcSpec> nonEmitting;
};
// A net image (version 1000): node 0 first, each node's arc groups sorted
// by cost.
std::string write_wfst_image(const std::vector<WfstNodeSpec>& nodes, const std::vector<uint32_t>& ends,
                             uint32_t aux = 0);
// A state mapping image: the ids as i16.
std::string write_state_map_image(const std::vector<int16_t>& ids);
struct TriphoneSpec {
    uint32_t a, b, c;
    uint32_t id;
};
// A triphone symbol image: the directory and runs, then the phone names.
std::string write_triphone_syms_image(const std::vector<std::string>& phones,
                                      const std::vector<TriphoneSpec>& triphones);
// A word symbol image; type 3 carries lists (per word, per list its values).
std::string write_word_syms_image(const std::vector<std::string>& words, int type = 3,
                                  const std::vector<std::vector<std::vector<uint32_t>>>& lists = {},
                                  const std::vector<std::string>& listNames = {});
struct G2pArcSpec {
    uint32_t in, out, target, weight;
};
// A grapheme-to-phoneme model image: input and output symbols, the states'
// arcs (sorted by input label here) and the final weights.
std::string write_g2p_image(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            const std::vector<std::vector<G2pArcSpec>>& states,
                            const std::vector<std::pair<uint32_t, int32_t>>& finals);
// A grammar mapping section: fixed entry size (0: counted entries), values
// of valueSize bytes.
std::string write_gram_mapping(int8_t fixedSize, const std::vector<std::vector<uint16_t>>& entries, int valueSize);
// The "g2pmodel" section's data: a head with the body's MD5, the body.
std::string write_gram_g2p(const std::string& body);
struct GramSection {
    std::string name;
    std::string data;
    bool encrypt = false; // "encrypt": data through the loading table's inverse
    std::string cipher = "NULL";
};
// The uncompressed grammar: top head with the MD5 of what follows, the
// sections each padded to 16 bytes.
std::string write_grammar_image(const std::vector<GramSection>& sections);
// The same as the grammar loader takes it: one snappy unit.
std::string write_grammar(const std::vector<GramSection>& sections);
// The toy grammar: a few words and syllables, identity mappings, a tiny
// grapheme-to-phoneme model.
std::vector<GramSection> toy_grammar_sections();

// A voiceprint model file (WKX_VID): a top head with the MD5 of the body as
// stored, the section "VPR_MODEL" holding a "VPR_RES" table; encrypt:
// "ENCRYPT" and the body through the loading table's inverse.
std::string write_vpr(const std::string& table, bool encrypt = false);
// An enrolled-speaker file (WKX_IVECTOR) of the vectors, one section each,
// as the loader saves it.
std::string write_ivec(const std::vector<std::vector<float>>& vectors);
// A speaker-vector body: a head counting the sub-models and one section per
// sub-model table (write_mlp_table, params "keyword" and "thresh"). The
// model file is write_model(any type but MLP_ENN, MLP_AGE, MLP_GEND, body).
std::string write_cnn_vector_body(const std::vector<std::string>& tables);
// One sub-model table of that body (write_mlp_table): in the fully
// convolutional kinds each row of "fc7_weight" is padded with zeros to a
// multiple of 32 values, the spacing the extractors read the rows at.
std::string write_cnn_vector_table(const std::string& tableType, std::vector<ModelEntry> entries,
                                   const std::vector<std::pair<std::string, std::string>>& params);
// A symmetric positive definite n x n matrix (row-major).
std::vector<float> spd_matrix(int n, uint32_t seed);
// A speaker model of C Gaussians with feature dimension D and i-vector
// dimension R, each matrix Gaussian by Gaussian, row-major: weight (C),
// mean and var (C x D), t (C x R x D), tVar = T_c Sigma_c^-1 (C x R x D),
// tVarTTrans = T_c Sigma_c^-1 T_c^T (C x R x R); PLDA vectors of R and SPD
// matrices P, Q, vv of R x R.
struct SpeakerFixture {
    int C = 0, D = 0, R = 0;
    std::vector<float> weight, mean, var, t, tVar, tVarTTrans;
    std::vector<float> pldaMean, mu, P, Q, vv;
};
SpeakerFixture make_speaker_fixture(int gaussians, int R, uint32_t seed, int D = 39);
// The model's entries as keyword k of a "VPR_RES" table: name_k, threshold_k,
// weight_k (1 x C), mean_k, var_k (D rows x C), t_k, t_var_k (R*D x C),
// t_var_t_trans_k (R*R x C) and, with plda, mat0_k .. vv_k.
std::vector<ModelEntry> speaker_entries(const SpeakerFixture& f, int k, const std::string& name, float threshold,
                                        bool plda);
// Score rows of natural-log posteriors in units of 1/256 (each row's
// probabilities sum to 1).
std::vector<std::vector<int16_t>> posterior_rows(int frames, int outputs, uint32_t seed);

// The four substitution tables, one per line, 512 hex digits each.
std::string tables_text();

} // namespace WKX
