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
#include "ResWriter.h"

#include <cstdio>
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
                 " model MANIFEST OUT [--encrypt] [--type T]\n";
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
        std::cout << WKX::tables_text();
        return 0;
    }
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
