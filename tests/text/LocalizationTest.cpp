/*
 * Runs the localization code on small tables in a temporary package folder and checks which folder
 * a text comes from, what is stored for the user and which code init() returns on failure. The
 * fixture writes a complete set of tables before each test. A test then overwrites single files
 * and calls init() again, because the outcome depends on what is on disk at that call.
 * Localization keeps its state in statics, so a test writes user.txt and calls init() before it
 * looks anything up.
 */
#include <gtest/gtest.h>

#include "src/storage/IniUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/text/Localization.h"
#include "tests/support/TestWorld.h"

using game::Localization;

namespace {
class LocalizationTables : public ::testing::Test {
protected:
    void Data(const std::string& file, const std::string& content) {
        world.dir().Write("package/StreamingAssets/Data/" + file, content);
    }
    void User(const std::string& content) { world.dir().Write("persistent/Config/user.txt", content); }
    // Parses the file from disk again, so it sees what init() saved and not what Localization
    // holds in memory.
    std::string UserValue(const std::string& key) {
        game::IniUtil u;
        u.OpenFromTXT(game::PathUtil::ConfigPath() + "user.txt");
        return u.ReadValue(key, "<none>");
    }
    void SetUp() override {
        game::LogUtil::Create(game::PathUtil::LogPath());
        Data("localization_country.txt", "code\tid\tname\tflag\tmoney\nbr\t5\t900\tflag_br\tBRL\nus\t2\t901\tflag_us\tUSD\n");
        Data("localization_language.txt",
             "code\tid\tname\tfolder\ttr\nen\t1\t910\ten\ten\npt\t7\t911\tpt\tpt\npt-br\t8\t912\tptbr\tpt-BR\n");
        // Text 1 of each table is the name of its own folder, so looking up id 1 tells which
        // folder supplied the text.
        for (const char* f : {"en", "pt", "ptbr"})
            for (const char* t : {"localize", "localize_item", "localize_quest"})
                Data(std::string(f) + "/" + t + ".txt", std::string("id\ttext\n1\t") + f + "\n");
        // Replaces the English table from the loop. Ids 900 and 910 are the name ids of br and en
        // in the tables above; 901, 911 and 912 have no text.
        Data("en/localize.txt", "id\ttext\n1\ten\n2\tonly english\n3\tone\\ntwo\n900\tBrazil\n910\tEnglish\n");
        // Upper case on purpose: the first-start test expects the codes in lower case.
        Localization::deviceLanguage = [] { return std::string("PT"); };
        Localization::deviceCountry = [] { return std::string("BR"); };
    }
    testing_support::TestWorld world;
};
}  // namespace

TEST_F(LocalizationTables, FolderByLanguageAndCountryThenLanguageThenEnglish) {
    // Language and country join to pt-br, whose row names the folder ptbr. With country xx there
    // is no pt-xx row, so pt is used; de has no row at all and ends at en.
    User("LANGUAGE=pt\r\nCOUNTRY=br\r\n");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::text(1), "ptbr");
    User("LANGUAGE=pt\r\nCOUNTRY=xx\r\n");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::text(1), "pt");
    User("LANGUAGE=de\r\nCOUNTRY=xx\r\n");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::text(1), "en");
    EXPECT_EQ(Localization::currentLanguage, "de") << "the choice stays even when texts come from English";
    EXPECT_TRUE(Localization::bInited);
}

TEST_F(LocalizationTables, FirstStartTakesTheDeviceAndRemembersIt) {
    User("");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::currentLanguage, "pt");
    EXPECT_EQ(Localization::currentCountry, "br");
    EXPECT_EQ(UserValue("LANGUAGE"), "pt");
    EXPECT_EQ(UserValue("COUNTRY"), "br");
    // The user file now lacks LANGUAGE, so the default en wins over the device's PT.
    Data("app.txt", "DEFAULT_LANGUAGE=en\n");
    User("COUNTRY=us\r\n");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::currentLanguage, "en") << "the application's default comes before the device";
}

TEST_F(LocalizationTables, LookupsAndFallbacks) {
    User("LANGUAGE=pt\r\nCOUNTRY=xx\r\n");
    world.dir().Write("package/StreamingAssets/Data/pt/localize.txt", "");  // an empty file cannot be opened
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::text(1), "en") << "general texts from English";
    EXPECT_EQ(Localization::text_item(1), "en") << "item texts follow the general ones to English";
    EXPECT_EQ(Localization::text_quest(1), "pt") << "quest texts still from the chosen folder";
    EXPECT_EQ(Localization::text(2), "only english");
    EXPECT_EQ(Localization::text(404), "");
    EXPECT_EQ(Localization::text(3), "one\ntwo");
    EXPECT_EQ(Localization::countryID("br"), 5);
    EXPECT_EQ(Localization::countryID("zz"), 0);
    EXPECT_EQ(Localization::countryCode(2), "us");
    // The br row holds name id 900, which is looked up as a general text; the code and the numeric
    // id 5 lead to the same row.
    EXPECT_EQ(Localization::countryName("br"), "Brazil");
    EXPECT_EQ(Localization::countryName(5), "Brazil");
    EXPECT_EQ(Localization::countryFlag("us"), "flag_us");
    EXPECT_EQ(Localization::countryMoney("br"), "BRL");
    EXPECT_EQ(Localization::languageCustomID("pt-br"), 8);
    EXPECT_EQ(Localization::languageCode(7), "pt");
    EXPECT_EQ(Localization::languageName("en"), "English");
    EXPECT_EQ(Localization::languageDirectory("pt-br"), "ptbr");
    EXPECT_EQ(Localization::translationCode("pt-br"), "pt-BR");
    EXPECT_EQ(Localization::translationCode("xx"), "en");
}

TEST_F(LocalizationTables, FailureCodesAndDuplicates) {
    User("LANGUAGE=en\r\nCOUNTRY=us\r\n");
    Data("en/localize_item.txt", "id\ttext\n5\tfirst\n5\tsecond\n");
    ASSERT_EQ(Localization::init(), 0);
    EXPECT_EQ(Localization::text_item(5), "first");
    EXPECT_TRUE(world.console().Contains("twice; the first text is kept"));
    // From here on the damage adds up and earlier faults stay in place, so each new code also
    // shows the order of the checks: country table, language table, folder, then texts.
    Data("en/localize_quest.txt", "id\ttext\nseven\tbad id\n");
    EXPECT_EQ(Localization::init(), -6);
    EXPECT_FALSE(Localization::bInited);
    Data("localization_language.txt", "code\tid\tname\tfolder\ttr\nfr\t3\t0\tfr\tfr\n");
    EXPECT_EQ(Localization::init(), -3) << "no folder for the language or for en";
    world.dir().Write("package/StreamingAssets/Data/localization_language.txt", "");
    EXPECT_EQ(Localization::init(), -2);
    world.dir().Write("package/StreamingAssets/Data/localization_country.txt", "");
    EXPECT_EQ(Localization::init(), -1);
}
