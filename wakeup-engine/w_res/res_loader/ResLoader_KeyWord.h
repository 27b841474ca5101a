// The keyword and speech net loader: enciphered lines of the key form
// ("states,"CM":..,"ID":..,"Keyword":..,"CRC":..") or the plain form
// ("states,threshold,text,checksum"); thresholds set and read by name;
// speech nets refilled from state lists; nets saved in the key form.
#pragma once

#include "ResLoader.h"
#include "StateArcNet.h"

#include <map>
#include <string>

namespace WKX {

class ResLoader_KeyWord : public ResLoader {
public:
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps) override;
    int save(IRes* link, void* buf, uint64_t bufLen, uint32_t* outLen) override;
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;

protected:
    // Loads a keyword or speech net from enciphered bytes into the link.
    int load_net(IRes** link, const char* data, uint64_t len, const char* type);
    // A keyword net with a decoder-confidence network.
    int load_keyword_decConfidence_res(IRes** link, const char* data, uint64_t len, const char* type);
};

// The key-form text of one record, with its CRC and line feed.
std::string keyword_line(const KeyWord_Arc& arc, const char* text);

} // namespace WKX
