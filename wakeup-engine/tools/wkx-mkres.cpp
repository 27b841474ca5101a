// wkx-mkres: writes engine resources from plain text.
//   wkx-mkres tables              the four substitution tables, hex, one per line
//   wkx-mkres filler IN OUT       a filler net from unit lines "ids,value,name"
//   wkx-mkres keyword IN OUT      a keyword net from keyword lines
#include "ResWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: wkx-mkres tables | filler IN OUT | keyword IN OUT\n";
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "tables") == 0) {
        std::cout << WKX::tables_text();
        return 0;
    }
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
    std::ofstream f(argv[3], std::ios::binary);
    if (!f.write(out.data(), (std::streamsize)out.size()) || !f.flush()) {
        std::cerr << "wkx-mkres: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
