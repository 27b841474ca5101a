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
// The four substitution tables, one per line, 512 hex digits each.
std::string tables_text();

} // namespace WKX
