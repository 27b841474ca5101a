// Keyword resources with a decoder-confidence network: the outer section,
// the keyword section and the network's model image.
#pragma once

#include "ResLoader.h"
#include "WkxMemResBase.h"

namespace WKX {

class ResLoader_KeyWord;

// The network of a model image's body, or null.
WkxMemResBase* generate_dnn_decConfidence_res(ResLoader* loader, const uint8_t* body, uint64_t len);
// Checks and deciphers the image, attaches the network to the link's net.
int load_dnn_decConfidence_res(ResLoader* loader, IRes** link, uint8_t* image, uint64_t len, const ResSet* set);

} // namespace WKX
