// Through the library as a host drives it: a wake-up instance whose network
// type is 0 or 2 runs on a dense network of that kind written by wkx-mkres,
// and refuses one of the other kind.
#include "dense_net_arrays.h"
#include "mlp_host_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using mlphost::Dumped;
using mlphost::run_type;


TEST(WkxDenseHost, TypesZeroAndTwoRunOnTheirNetworks)
{
    // 792 inputs (the default features), 8 outputs.
    const FloatNetArrays f(11, 72, {32, 8}, 21, 0.02f, 0.5f);
    const CharNetArrays c(f);
    const std::string floatNet = mlphost::model_file("MLP_RES_DNN_FLOAT", densetest::model_entries(f));
    const std::string charNet = mlphost::model_file("MLP_RES_DNN_CHAR", densetest::model_entries(c));
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        const Dumped r = run_type(type, type == 0 ? floatNet : charNet);
        ASSERT_EQ(r.start, 0);
        // 100 frames of 160 samples hold 98 frames of 400: a row each, of
        // the network's 8 outputs; silence and the tone score apart.
        ASSERT_EQ(r.rows.size(), 98u);
        std::set<std::string> distinct(r.rows.begin(), r.rows.end());
        EXPECT_GT(distinct.size(), 2u);
        for (const std::string& l : r.rows) {
            size_t spaces = 0;
            for (char ch : l)
                spaces += ch == ' ';
            EXPECT_EQ(spaces, 8u) << l;
        }
        // The network of the other kind is refused at start.
        EXPECT_NE(run_type(type, type == 0 ? charNet : floatNet).start, 0);
    }
}
