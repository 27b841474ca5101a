/*
 * Hands out the starting means for the normalisers by band count: the 24-band table as stored, the
 * 40-band one completed on first use.
 */
#include "w_fea_cmn_builder.h"

namespace WKX {

namespace {

const int32_t kMean24[24] = {209189, 249754, 267929, 272523, 278282, 277661, 273698, 271532,
                             271541, 272490, 274810, 276688, 276273, 277548, 281955, 284776,
                             285453, 287245, 287802, 285640, 281847, 279479, 278106, 270222};

// The stored 40-band table has 39 values; the last band takes their mean.
struct Mean40 {
    int32_t v[40] = {144307, 177034, 196896, 223300, 254286, 236222, 259289, 260849, 264313, 258329,
                     247639, 241873, 250770, 271024, 255213, 245704, 243261, 244447, 248966, 250085,
                     255195, 265879, 279938, 278528, 263107, 265535, 270029, 264794, 267888, 253865,
                     260946, 265194, 256851, 254148, 260102, 248368, 246094, 240834, 232190, 0};
    Mean40()
    {
        // Bands 0 to 38 sum to 9703292, so band 39 becomes 9703292 / 39 = 248802, the fraction
        // dropped.
        int64_t sum = 0;
        for (int b = 0; b < 39; ++b)
            sum += v[b];
        v[39] = (int32_t)(sum / 39);
    }
};

}  // namespace

const int32_t *fea_cmn_table(int32_t bands)
{
    static const Mean40 mean40;
    if (bands == 24)
        return kMean24;
    if (bands == 40)
        return mean40.v;
    // Other band counts have no table; the callers take null as a mean of zero in each band.
    return nullptr;
}

}  // namespace WKX
