// The integer rules every kernel goes through, at the edges where a plain
// expression would overflow or shift out of range.
#include "wkx_int.h"

#include <gtest/gtest.h>

// Feeds the integer helpers values at the ends of their ranges and compares exact results. The
// plain operations wrap around, the sat forms stop at the limits, and the shifts accept counts of
// either sign, with wkx_shl and wkx_shift reading that sign in opposite directions.
TEST(WkxInt, WrapsSaturatesAndShiftsByItsRule)
{
    EXPECT_EQ(wkx_add32(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wkx_sub32(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wkx_mul32(65536, 65536), 0);
    EXPECT_EQ(wkx_mul32(-3, 7), -21);
    EXPECT_EQ(wkx_neg32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(wkx_add16(32767, 1), -32768);
    EXPECT_EQ(wkx_mul16(256, 256), 0);
    EXPECT_EQ(wkx_low16(0x12345678), 0x5678);
    // The bits that are kept are read as signed: 0xFFFF becomes -1, and 0x80 below becomes -128.
    EXPECT_EQ(wkx_low16(0x0001FFFF), -1);
    EXPECT_EQ(wkx_low8(0x180), -128);

    EXPECT_EQ(wkx_sat16(40000), 32767);
    EXPECT_EQ(wkx_sat16(-40000), -32768);
    EXPECT_EQ(wkx_sat8(-129), -128);
    EXPECT_EQ(wkx_sat_add16(30000, 30000), 32767);
    EXPECT_EQ(wkx_sat_sub16(-30000, 30000), -32768);
    EXPECT_EQ(wkx_sat_add32(INT32_MAX, 5), INT32_MAX);
    EXPECT_EQ(wkx_sat_sub32(INT32_MIN, 5), INT32_MIN);
    EXPECT_EQ(wkx_sat32((int64_t)1 << 40), INT32_MAX);
    EXPECT_EQ(wkx_clamp32(-200, -127, 127), -127);

    // A negative count shifts right and rounds down, so -17 by -2 is -5. From 32 places on the
    // result is 0, even for negative values.
    struct Shl {
        int32_t x;
        int s;
        int32_t want;
    } shl[] = {{1, 31, INT32_MIN}, {-1, 4, -16}, {-17, -2, -5}, {5, 32, 0}, {5, -32, 0}, {-5, -40, 0}, {7, 0, 7}};
    for (const Shl& c : shl)
        EXPECT_EQ(wkx_shl(c.x, c.s), c.want) << c.x << " by " << c.s;
    EXPECT_EQ(wkx_shift(-17, 2), -5);
    EXPECT_EQ(wkx_shift(3, -2), 12);
    // Half is added before the shift, so ties go upwards: (5 + 1) >> 1 is 3 and (-5 + 1) >> 1 is
    // -2.
    EXPECT_EQ(wkx_shr_round32(5, 1), 3);
    EXPECT_EQ(wkx_shr_round32(-5, 1), -2);
    EXPECT_EQ(wkx_shr_round32(INT32_MAX, 1), INT32_MIN >> 1) << "the rounding addition wraps";
    EXPECT_EQ(wkx_shr_round32(9, 0), 9);
    EXPECT_EQ(wkx_shr_round64(-3, 1), -1);
}
