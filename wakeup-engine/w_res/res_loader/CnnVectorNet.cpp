#include "CnnVectorNet.h"

namespace WKX {

CnnVectorNetFix::~CnnVectorNetFix()
{
    for (CnnVectorGroupFix& g : groups)
        for (CnnVectorConvFix& c : g.conv)
            for (int16_t*& p : c.planes) {
                delete[] p;
                p = nullptr;
            }
}

} // namespace WKX
