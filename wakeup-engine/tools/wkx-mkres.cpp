// wkx-mkres: writes engine resources from plain text.
//   wkx-mkres tables              the four substitution tables, hex, one per line
//   wkx-mkres filler IN OUT       a filler net from unit lines "ids,value,name"
//   wkx-mkres keyword IN OUT      a keyword net from keyword lines
//   wkx-mkres model MANIFEST OUT [--encrypt] [--type MLP_ENN|MLP_AGE|MLP_GEND]
//       a model file; the manifest's lines (files relative to its folder):
//         table TYPE                      the table's type, e.g. MLP_RES_DNN_FLOAT
//         entry NAME TYPE ROWS COLS QLO QHI FILE   raw little-endian values
//         param NAME VALUE
//         config FILE                     a CNN model: 256-entry table, layer text,
//                                         model type MLP_ENN
//   wkx-mkres confidence LINES MANIFEST OUT [--encrypt]
//       a keyword resource with a decoder-confidence network: the keyword
//       lines and a manifest of the network's table (as for model)
//   wkx-mkres image KIND IN OUT   an image of the WFST family from text lines:
//         net:       node LEVEL | arc FROM TARGET COST LABEL (label 0: not
//                    emitting) | end NODE | aux VALUE
//         map:       state ids
//         triphones: phone NAME | tri A B C ID
//         words:     one word per line
//         g2p:       in TEXT | out TEXT | states N | arc STATE IN OUT TARGET WEIGHT |
//                    final STATE WEIGHT
//   wkx-mkres unit IN OUT         a family unit of an image (a symbol table or
//                                 mapping on its own)
//   wkx-mkres container OUT TYPE=IMAGE ... | G2P
//                                 a WFST container of the images in order
//   wkx-mkres grammar OUT NAME[@S]=FILE[,encrypt] ...
//       a grammar: text sections as they are; phone.seq, log2phy and
//       phy2state from lines of values (@S: S values per entry, else one
//       entry per line); g2pmodel from a g2p image
//   wkx-mkres toy-grammar OUT     the toy grammar
//   wkx-mkres vpr MANIFEST OUT [--encrypt]
//       a voiceprint model (WKX_VID): the manifest's table (type VPR_RES)
//       in the section VPR_MODEL
//   wkx-mkres ivec OUT FILE...    an enrolled speaker (WKX_IVECTOR): each file
//                                 one i-vector of raw little-endian floats
//   wkx-mkres cnnvec OUT MANIFEST... [--encrypt]
//       a speaker-vector model: one sub-model per manifest (as for model,
//       with the params keyword and thresh); fc7_weight rows padded to 32
//   wkx-mkres speaker OUT GAUSSIANS R [MODELS]
//       the test speaker model: D = 39, R and the Gaussians given, PLDA
#include "ResWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: wkx-mkres tables | filler IN OUT | keyword IN OUT |"
                 " model MANIFEST OUT [--encrypt] [--type T] |"
                 " confidence LINES MANIFEST OUT [--encrypt] | image KIND IN OUT | unit IN OUT |"
                 " container OUT TYPE=IMAGE... | grammar OUT NAME[@S]=FILE[,encrypt]... | toy-grammar OUT |"
                 " vpr MANIFEST OUT [--encrypt] | ivec OUT FILE... | cnnvec OUT MANIFEST... [--encrypt] |"
                 " speaker OUT GAUSSIANS R [MODELS]\n";
    return 2;
}

bool read_all(const char* path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

bool write_all(const char* path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    return f.write(bytes.data(), (std::streamsize)bytes.size()) && f.flush();
}

struct Manifest {
    std::string tableType, config;
    bool cnn = false;
    std::vector<WKX::ModelEntry> entries;
    std::vector<std::pair<std::string, std::string>> params;
};

// Reads a model manifest; false (reported) when it cannot be read.
bool read_manifest(const char* file, Manifest& mf)
{
    std::string manifest;
    if (!read_all(file, manifest)) {
        std::cerr << "wkx-mkres: cannot read " << file << "\n";
        return false;
    }
    const std::string path = file;
    const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    std::string& tableType = mf.tableType;
    std::string& config = mf.config;
    bool& cnn = mf.cnn;
    std::vector<WKX::ModelEntry>& entries = mf.entries;
    std::vector<std::pair<std::string, std::string>>& params = mf.params;
    std::istringstream lines(manifest);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        if (word == "table" && in >> tableType)
            continue;
        if (word == "config") {
            std::string file;
            if (in >> file && read_all((file[0] == '/' ? file : dir + "/" + file).c_str(), config)) {
                cnn = true;
                continue;
            }
        }
        if (word == "param") {
            std::string name, value;
            if (in >> name >> value) {
                params.emplace_back(name, value);
                continue;
            }
        }
        if (word == "entry") {
            WKX::ModelEntry e;
            std::string file;
            if (in >> e.name >> e.type >> e.rows >> e.cols >> e.qlo >> e.qhi >> file &&
                read_all((file[0] == '/' ? file : dir + "/" + file).c_str(), e.data)) {
                entries.push_back(e);
                continue;
            }
        }
        std::cerr << "wkx-mkres: " << file << ":" << n << ": cannot read \"" << line << "\"\n";
        return false;
    }
    return true;
}

int model(int argc, char** argv)
{
    bool encrypt = false;
    std::string modelType = "DNN";
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--encrypt") == 0)
            encrypt = true;
        else if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc)
            modelType = argv[++i];
        else
            return usage();
    }
    Manifest mf;
    if (!read_manifest(argv[2], mf))
        return 1;
    const bool cnn = mf.cnn;
    if (cnn && modelType == "DNN")
        modelType = "MLP_ENN";
    const std::string body = cnn ? WKX::write_enn_body(WKX::write_cnn_table(mf.tableType, mf.entries), mf.config)
                                 : WKX::write_mlp_table(mf.tableType, mf.entries, mf.params);
    const std::string out = WKX::write_model(modelType, body, encrypt);
    if (!write_all(argv[3], out)) {
        std::cerr << "wkx-mkres: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}

int confidence(int argc, char** argv)
{
    const bool encrypt = argc == 6 && std::strcmp(argv[5], "--encrypt") == 0;
    if (argc != 5 && !encrypt)
        return usage();
    std::string lines;
    Manifest mf;
    if (!read_all(argv[2], lines)) {
        std::cerr << "wkx-mkres: cannot read " << argv[2] << "\n";
        return 1;
    }
    if (!read_manifest(argv[3], mf))
        return 1;
    const std::string out =
        WKX::write_confidence(lines, WKX::write_mlp_table(mf.tableType, mf.entries, mf.params), encrypt, encrypt);
    if (!write_all(argv[4], out)) {
        std::cerr << "wkx-mkres: cannot write " << argv[4] << "\n";
        return 1;
    }
    return 0;
}

// The voiceprint resources: models, enrolled speakers, speaker vectors.
int voiceprint(int argc, char** argv)
{
    const std::string verb = argv[1];
    std::string out;
    const char* path = argv[2];
    if (verb == "vpr") {
        const bool encrypt = argc == 5 && std::strcmp(argv[4], "--encrypt") == 0;
        if (argc != 4 && !encrypt)
            return usage();
        Manifest mf;
        if (!read_manifest(argv[2], mf))
            return 1;
        out = WKX::write_vpr(WKX::write_mlp_table(mf.tableType, mf.entries, mf.params), encrypt);
        path = argv[3];
    } else if (verb == "ivec") {
        std::vector<std::vector<float>> vectors;
        for (int i = 3; i < argc; ++i) {
            std::string raw;
            if (!read_all(argv[i], raw) || raw.empty() || raw.size() % 4 != 0 ||
                (!vectors.empty() && raw.size() != vectors[0].size() * 4)) {
                std::cerr << "wkx-mkres: " << argv[i] << " is no i-vector of the others' length\n";
                return 1;
            }
            vectors.emplace_back(raw.size() / 4);
            std::memcpy(vectors.back().data(), raw.data(), raw.size());
        }
        out = WKX::write_ivec(vectors);
    } else if (verb == "cnnvec") {
        bool encrypt = false;
        std::vector<std::string> tables;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--encrypt") == 0) {
                encrypt = true;
                continue;
            }
            Manifest mf;
            if (!read_manifest(argv[i], mf))
                return 1;
            tables.push_back(WKX::write_cnn_vector_table(mf.tableType, mf.entries, mf.params));
        }
        out = WKX::write_model("DNN", WKX::write_cnn_vector_body(tables), encrypt);
    } else if (verb == "speaker" && (argc == 5 || argc == 6)) {
        const int gaussians = std::atoi(argv[3]), R = std::atoi(argv[4]), models = argc == 6 ? std::atoi(argv[5]) : 1;
        if (gaussians < 1 || gaussians > 4096 || R < 1 || R > 1024 || models < 1 || models > 5)
            return usage();
        const WKX::SpeakerFixture f = WKX::make_speaker_fixture(gaussians, R, 1);
        std::vector<WKX::ModelEntry> entries;
        for (int k = 0; k < models; ++k)
            for (const WKX::ModelEntry& e : WKX::speaker_entries(f, k, "kw" + std::to_string(k), 0.5f, true))
                entries.push_back(e);
        out = WKX::write_vpr(WKX::write_mlp_table("VPR_RES", entries, {}));
    } else {
        return usage();
    }
    if (!write_all(path, out)) {
        std::cerr << "wkx-mkres: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

std::vector<std::vector<std::string>> words_of(const std::string& text)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string t; in >> t;)
            w.push_back(t);
        if (!w.empty() && w[0][0] != '#')
            out.push_back(w);
    }
    return out;
}

uint32_t num(const std::vector<std::string>& w, size_t i) { return i < w.size() ? (uint32_t)std::stoul(w[i]) : 0; }

// The image of a kind from its text; false for a kind or line not known.
bool image_of(const std::string& kind, const std::string& text, std::string& out)
{
    const auto lines = words_of(text);
    if (kind == "net") {
        std::vector<WKX::WfstNodeSpec> nodes;
        std::vector<uint32_t> ends;
        uint32_t aux = 0;
        for (const auto& w : lines) {
            if (w[0] == "node") {
                nodes.emplace_back();
                nodes.back().level = (int8_t)std::stoi(w.at(1));
            } else if (w[0] == "arc" && num(w, 1) < nodes.size()) {
                const WKX::WfstArcSpec a{num(w, 2), (uint16_t)num(w, 3), num(w, 4)};
                (a.label ? nodes[num(w, 1)].emitting : nodes[num(w, 1)].nonEmitting).push_back(a);
            } else if (w[0] == "end") {
                ends.push_back(num(w, 1));
            } else if (w[0] == "aux") {
                aux = num(w, 1);
            } else {
                return false;
            }
        }
        out = WKX::write_wfst_image(nodes, ends, aux);
    } else if (kind == "map") {
        std::vector<int16_t> ids;
        for (const auto& w : lines)
            for (const std::string& t : w)
                ids.push_back((int16_t)std::stoi(t));
        out = WKX::write_state_map_image(ids);
    } else if (kind == "triphones") {
        std::vector<std::string> phones;
        std::vector<WKX::TriphoneSpec> tri;
        for (const auto& w : lines) {
            if (w[0] == "phone" && w.size() == 2)
                phones.push_back(w[1]);
            else if (w[0] == "tri" && w.size() == 5)
                tri.push_back({num(w, 1), num(w, 2), num(w, 3), num(w, 4)});
            else
                return false;
        }
        for (const auto& t : tri)
            if (t.a >= phones.size() || t.b >= phones.size())
                return false;
        out = WKX::write_triphone_syms_image(phones, tri);
    } else if (kind == "words") {
        std::vector<std::string> words;
        for (const auto& w : lines)
            words.push_back(w[0]);
        out = WKX::write_word_syms_image(words, 1);
    } else if (kind == "g2p") {
        std::vector<std::string> in, outs;
        std::vector<std::vector<WKX::G2pArcSpec>> states;
        std::vector<std::pair<uint32_t, int32_t>> finals;
        for (const auto& w : lines) {
            if (w[0] == "in" && w.size() == 2)
                in.push_back(w[1]);
            else if (w[0] == "out" && w.size() == 2)
                outs.push_back(w[1]);
            else if (w[0] == "states")
                states.resize(num(w, 1));
            else if (w[0] == "arc" && w.size() == 6 && num(w, 1) < states.size())
                states[num(w, 1)].push_back({num(w, 2), num(w, 3), num(w, 4), num(w, 5)});
            else if (w[0] == "final" && w.size() == 3)
                finals.emplace_back(num(w, 1), (int32_t)std::stol(w[2]));
            else
                return false;
        }
        out = WKX::write_g2p_image(in, outs, states, finals);
    } else {
        return false;
    }
    return true;
}

int family(int argc, char** argv)
{
    const std::string verb = argv[1];
    std::string out;
    try {
        if (verb == "toy-grammar" && argc == 3) {
            out = WKX::write_grammar(WKX::toy_grammar_sections());
        } else if (verb == "image" && argc == 5) {
            std::string text;
            if (!read_all(argv[3], text) || !image_of(argv[2], text, out)) {
                std::cerr << "wkx-mkres: cannot make a " << argv[2] << " image of " << argv[3] << "\n";
                return 1;
            }
        } else if (verb == "unit" && argc == 4) {
            std::string image;
            if (!read_all(argv[2], image)) {
                std::cerr << "wkx-mkres: cannot read " << argv[2] << "\n";
                return 1;
            }
            out = WKX::write_family_unit(image);
        } else if (verb == "container" && argc >= 3) {
            std::vector<std::string> sections;
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                const size_t eq = arg.find('=');
                std::string image;
                if (arg != "G2P" && (eq == std::string::npos || !read_all(arg.substr(eq + 1).c_str(), image))) {
                    std::cerr << "wkx-mkres: cannot read the section " << arg << "\n";
                    return 1;
                }
                sections.push_back(WKX::write_container_section(arg.substr(0, eq), image));
            }
            out = WKX::write_container(sections);
        } else if (verb == "grammar" && argc >= 3) {
            std::vector<WKX::GramSection> sections;
            for (int i = 3; i < argc; ++i) {
                std::string arg = argv[i];
                WKX::GramSection s;
                const size_t comma = arg.rfind(",encrypt");
                if (comma != std::string::npos && comma + 8 == arg.size()) {
                    s.encrypt = true;
                    arg.resize(comma);
                }
                const size_t eq = arg.find('=');
                std::string data;
                if (eq == std::string::npos || !read_all(arg.substr(eq + 1).c_str(), data)) {
                    std::cerr << "wkx-mkres: cannot read the section " << arg << "\n";
                    return 1;
                }
                std::string name = arg.substr(0, eq);
                int size = -1;
                if (name.find('@') != std::string::npos) {
                    size = std::stoi(name.substr(name.find('@') + 1));
                    name.resize(name.find('@'));
                }
                if (name == "phone.seq" || name == "log2phy" || name == "phy2state") {
                    std::vector<std::vector<uint16_t>> entries;
                    for (const auto& w : words_of(data)) {
                        entries.emplace_back();
                        for (const std::string& t : w)
                            entries.back().push_back((uint16_t)std::stoul(t));
                    }
                    data = WKX::write_gram_mapping((int8_t)(size > 0 ? size : 0), entries, name == "phone.seq" ? 1 : 2);
                } else if (name == "g2pmodel") {
                    data = WKX::write_gram_g2p(data);
                }
                s.name = name;
                s.data = data;
                sections.push_back(s);
            }
            out = WKX::write_grammar(sections);
        } else {
            return usage();
        }
    } catch (const std::exception&) {
        std::cerr << "wkx-mkres: a number that does not read\n";
        return 1;
    }
    if (!write_all(argv[argc == 3 || verb == "container" || verb == "grammar" ? 2 : argc - 1], out)) {
        std::cerr << "wkx-mkres: cannot write the output\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3)
        for (const char* verb : {"image", "unit", "container", "grammar", "toy-grammar"})
            if (std::strcmp(argv[1], verb) == 0)
                return family(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
        std::cout << WKX::tables_text();
        return 0;
    }
    if (argc >= 4)
        for (const char* verb : {"vpr", "ivec", "cnnvec", "speaker"})
            if (std::strcmp(argv[1], verb) == 0)
                return voiceprint(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "model") == 0)
        return model(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "confidence") == 0)
        return confidence(argc, argv);
    if (argc != 4)
        return usage();
    const bool filler = std::strcmp(argv[1], "filler") == 0;
    if (!filler && std::strcmp(argv[1], "keyword") != 0)
        return usage();
    std::string in;
    if (!read_all(argv[2], in)) {
        std::cerr << "wkx-mkres: cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string out = filler ? WKX::write_filler(in) : WKX::write_keyword(in);
    if (!write_all(argv[3], out)) {
        std::cerr << "wkx-mkres: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
