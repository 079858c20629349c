/*
 * Checks that the parser fills the option fields from a full command line and refuses bad ones
 * with a prefixed message.
 */
#include <gtest/gtest.h>

#include "tools/gameserver/GameServer.h"

using gameserver::Options;
using gameserver::ParseOptions;

TEST(GameServerOptions, ReadsEveryOption) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--port", "7000", "--close-after", "3", "--reset-after", "4", "--truncate", "--split",
                              "--stall", "--burst", "50", "--plain-replies", "--push-interval", "250", "--keys",
                              "0x10,32", "--verbose"},
                             o, error))
        << error;
    EXPECT_EQ(o.port, 7000);
    EXPECT_EQ(o.closeAfter, 3);
    EXPECT_EQ(o.resetAfter, 4);
    EXPECT_TRUE(o.truncate && o.split && o.stall && o.plainReplies && o.verbose);
    EXPECT_EQ(o.burst, 50);
    EXPECT_EQ(o.pushIntervalMs, 250);
    // The pair is send key, then receive key; 0x10 is read as hexadecimal 16 and 32 as decimal.
    EXPECT_EQ(o.sendKey, 16u);
    EXPECT_EQ(o.recvKey, 32u);
}

TEST(GameServerOptions, RefusesBadValuesWithAMessage) {
    // In order: port above 65535, missing value, zero count, non-number, one key instead of two,
    // unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--port", "70000"}, {"--port"}, {"--close-after", "0"}, {"--burst", "x"}, {"--keys", "1"}, {"--what"}};
    for (const auto& args : bad) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(args, o, error)) << args[0];
        EXPECT_EQ(error.rfind("gameserver: ", 0), 0u) << error;
    }
    Options o;
    std::string usage;
    // Help also returns false, with the usage text in place of an error.
    EXPECT_FALSE(ParseOptions({"--help"}, o, usage));
    EXPECT_EQ(usage, gameserver::Usage());
}
