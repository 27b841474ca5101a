// The synthetic wake-up set as the host adds it: the tone network, a filler
// net on its first three outputs and a keyword on the other five, all
// written by wkx-mkres.
#pragma once

#include "../util/wkx_tone_fixture.h"
#include "wkx_host.h"
#include "wkx_net.h"

#include <string>
#include <vector>

namespace host {

using tonefx::tone_audio;
using tonefx::tone_network;

// Adds filler 1, keyword 2 and network 3 to the manager; their keys.
inline std::vector<ResKey> add_tone_set(Manager* m)
{
    static const std::string net = sparse_model(tone_network());
    const std::string filler = make_res("filler", tonefx::tone_filler_lines());
    const std::string keyword = make_res("keyword", tonefx::tone_keyword_lines());
    const std::vector<ResKey> sets = {key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"), key(3, "WKX_MLP")};
    const std::string* data[] = {&filler, &keyword, &net};
    for (int i = 0; i < 3; ++i)
        if (m->resourceAdd(&sets[(size_t)i], data[i]->data(), 1, (uint32_t)data[i]->size(), nullptr, 0) != 0)
            return {};
    return sets;
}

} // namespace host
