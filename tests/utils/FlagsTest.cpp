/*
 * Checks that reading or setting a flag bit takes the offset modulo 32, for 32-bit flags and for
 * byte-sized ones.
 */
#include <gtest/gtest.h>

#include "src/utils/Utils.h"

using game::Utils;

TEST(Flags, BitsWithOffsetsModulo32) {
    struct Case {
        int32_t flags, offset;
        bool intBit;
        int32_t set;
    };
    // Offset 38 wraps to 6, and 1 << 6 is 0x40. That bit is already set, so setting it returns the
    // value unchanged.
    const Case cases[] = {
        {0, 0, false, 1},         {0, 33, false, 2},         // offsets wrap at 32
        {4, 2, true, 4},          {0, 31, false, INT32_MIN},  // the sign bit
        {-1, 31, true, -1},       {0, -1, false, INT32_MIN},  // -1 is 31 after the wrap
        {0x40, 38, true, 0x40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::get_int_sflag(c.flags, c.offset), c.intBit) << c.flags << " " << c.offset;
        EXPECT_EQ(Utils::set_int_sflag(c.flags, c.offset), c.set) << c.flags << " " << c.offset;
    }
    EXPECT_TRUE(Utils::get_sflag(0x80, 7));
    EXPECT_FALSE(Utils::get_sflag(0x80, 8)) << "a byte widened to 32 bits has nothing above bit 7";
    EXPECT_TRUE(Utils::get_sflag(0x01, 32));
}
