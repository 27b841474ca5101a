// The decoder's resource-type map: the category names of the decoder's
// resource list and their type numbers. The keyword-net loader reads it too.
#pragma once

#include <string>

namespace WKX {

enum DecResType { WKX_MAP = 0, WKX_FILLER_T, WKX_KEYWORD_T, WKX_SPEECH_T, WKX_CONTENT_T, WFST_NET, RES_MAP, WKX_UNDEFINE };

void dec_res_type_map_init();
void dec_res_type_map_clear();
// The type number of a name; 7 (logged) for a name not in the map.
int parser(const std::string& name);

} // namespace WKX
