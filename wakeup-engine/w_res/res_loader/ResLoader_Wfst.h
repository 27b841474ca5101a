// The WFST container loader (a top head "WfstRes", then sections each behind
// a section head) and the triphone-to-state mapping it registers; the
// decompression and substitution the container family shares.
#pragma once

#include "ResLoader.h"
#include "WfstNet.h"

#include <cstdint>
#include <memory>

namespace WKX {

enum { kWfstSlack = 4096, kWfstNetHeadSize = 544, kWfstNetVersion = 1000, kWfstMapResId = 11 };

// The compressed unit of a family section: the block of len bytes at
// data + offset, decompressed into a new array (*n bytes) and substituted
// through the family's table. False when the block does not decompress;
// an empty unit gives an empty array.
bool unzip_family_unit(const void* data, uint64_t len, int32_t offset, std::unique_ptr<uint8_t[]>& out,
                       uint64_t* n);

// The net of a decompressed image (the buffer stays the caller's). Checks
// every count, offset and index against the image: 0, or the text of the
// first fault.
const char* wfst_net_from_image(const uint8_t* image, uint64_t len, WfstNet& net);
// The emitting labels of the net against a mapping of count state ids.
bool wfst_labels_within(const WfstNet& net, uint64_t mapCount);

void free_wfst_net(WfstNet* net);

class ResLoader_Wfst : public ResLoader {
public:
    int load(IRes** link, const char* path, uint64_t size, const ResSet* set, IRes** deps, int32_t nDeps) override;
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes**, const void*, uint64_t, const ResSet*, IRes**, int32_t, int32_t) override { return 0; }

private:
    int wLoadWfstNetResNew(const char* path, uint64_t start, WfstNet* net, GeneralResourceLink* link);
};

class ResLoader_TriPhone2StateId : public ResLoader {
public:
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

} // namespace WKX
