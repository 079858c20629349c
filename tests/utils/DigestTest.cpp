/*
 * Checks the MD5, Base64 and gzip helpers of Utils together with the UTF-8 and UTF-16 conversions.
 * Small inputs are compared with fixed results, larger ones by a round trip or by two routes to
 * the same answer. The in-memory decoders report damaged input with an empty optional, while the
 * file helpers throw std::runtime_error. Tests that need files write them into a temporary folder,
 * and the test of Decompress reads the console that TestWorld captures, because a failed call also
 * logs its input.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "src/storage/TextDecode.h"
#include "src/utils/Utils.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using game::Utils;

TEST(Digest, Md5OfTextsAndFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"ü", "c03410a5204b21cd8229ff754688d743"},  // digest of the UTF-8 bytes C3 BC
    };
    testing_support::TempDir dir;
    // f.bin is written again on each pass, so md5file has to digest the present contents, the
    // empty file included.
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Utils::md5(text), digest) << text;
        EXPECT_EQ(Utils::HashToMD5Hex(text), digest);
        EXPECT_EQ(Utils::md5file(dir.Write("f.bin", text)), digest);
    }
    std::string big(3 << 20, 'x');  // several read chunks
    EXPECT_EQ(Utils::md5file(dir.Write("big.bin", big)), Utils::md5(big));
    try {
        Utils::md5file(dir.str() + "/missing");
        // FAIL() returns from the test and by default does not throw, so the catch below cannot
        // mistake it for the expected error.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 can match at index 0 alone, which makes this a starts-with test.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
    }
}

TEST(Digest, CompressRoundTripsAndBadInputGivesNone) {
    testing_support::TestWorld world;
    for (const std::string& text : {std::string(""), std::string("hello"), std::string("Grüße, 你好, مرحبا 😀"),
                                   std::string(100000, 'a')}) {
        const std::string packed = Utils::Compress(text);
        // Base64 turns each 3 bytes into 4 characters and pads the last group.
        EXPECT_EQ(packed.size() % 4, 0u);
        auto back = Utils::Decompress(packed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, text);
    }
    // The gzip stream itself: a standard reader (zlib with gzip headers) reads it back.
    auto raw = Utils::Base64Decode(Utils::Compress("interop"));
    ASSERT_TRUE(raw);
    // The gzip magic bytes are 1F 8B. Where char is signed, 0x8B would read as -117 without the
    // cast.
    EXPECT_EQ(static_cast<unsigned char>((*raw)[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>((*raw)[1]), 0x8B);

    const std::string good = Utils::Compress("some text to pack");
    // In order: characters outside the alphabet, a length that is no multiple of 4, three zero
    // bytes without a gzip header, valid Base64 whose stream has a damaged trailer, and 12
    // characters that hold 9 bytes, less than the 10-byte gzip header.
    const std::string bad[] = {"not base64!", "abc", "AAAA", good.substr(0, good.size() - 8) + "AAAAAAA=",
                               good.substr(0, 12)};
    for (const auto& b : bad) {
        // Without the clear, a line logged for an earlier input could satisfy the Contains check.
        world.console().Clear();
        EXPECT_FALSE(Utils::Decompress(b).has_value()) << b;
        EXPECT_TRUE(world.console().Contains("Decompress---->>>>" + b)) << b;
    }
}

TEST(Digest, Base64TableOfCases) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="},
    };
    // The "?" fallback keeps a failed decode apart from the empty text, which is a valid result.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Utils::Base64Encode(plain), encoded);
        EXPECT_EQ(Utils::Base64Decode(encoded).value_or("?"), plain);
    }
    // Base64Decode is strict: it refuses short groups, data after padding, line feeds and the URL
    // alphabet. Utils::Decode skips line breaks instead.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v"}) EXPECT_FALSE(Utils::Base64Decode(bad)) << bad;
}

TEST(Digest, FilesCompressAndDecompress) {
    testing_support::TempDir dir;
    const std::string in = dir.Write("in.txt", "file text ✓");
    // Nothing above makes the out folder, so CompressFile has to create it.
    Utils::CompressFile(in, dir.str() + "/out/packed.gz");
    EXPECT_EQ(Utils::DecompressFile(dir.str() + "/out/packed.gz"), "file text ✓");
    EXPECT_THROW(Utils::CompressFile(dir.str() + "/none", dir.str() + "/x.gz"), std::runtime_error);
    EXPECT_THROW(Utils::DecompressFile(in), std::runtime_error) << "plain text is no gzip";
}

TEST(TextUnits, Utf16ConversionsReplaceBadBytesAndRoundTrip) {
    using game::text::Utf16FromUtf8;
    using game::text::Utf8FromUtf16;
    EXPECT_EQ(Utf16FromUtf8("a\xC3\xA9"), std::u16string(u"a\u00E9"));
    EXPECT_EQ(Utf16FromUtf8("\xF0\x9F\x98\x80").size(), 2u) << "one astral character, two units";
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
    EXPECT_EQ(Utf16FromUtf8("a\xFF" "b"), std::u16string(u"a\uFFFDb"));
    EXPECT_EQ(Utf16FromUtf8("\xE2\x82"), std::u16string(u"\uFFFD")) << "a cut sequence is one replacement";
    EXPECT_EQ(Utf16FromUtf8("\xEF\xBB\xBFx"), std::u16string(u"\uFEFFx")) << "a text keeps its byte-order mark";
    const std::string mixed = "Grüße 你好 😀";
    EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(mixed)), mixed);
    EXPECT_EQ(Utf8FromUtf16(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
}

// The size at the end of a gzip stream sizes the output; a stream whose stored size is wrong
// fails the stream's own check and gives nothing (without making room for what it claims),
// and a stream cut short gives nothing.
TEST(Digest, GunzipOfLargeDamagedAndCutStreams) {
    std::string text;
    for (int64_t i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    const std::string packed = Utils::Gzip(text).value();
    // EXPECT_TRUE on the comparison keeps a failure from printing two texts of 3 MiB.
    EXPECT_TRUE(Utils::Gunzip(packed) == text);
    for (uint32_t stored : {0u, 10u, 1u << 20, 0xFFFFFFFFu}) {
        std::string tampered = packed;
        std::memcpy(tampered.data() + tampered.size() - 4, &stored, 4);
        EXPECT_FALSE(Utils::Gunzip(tampered).has_value()) << stored;
    }
    // Nine bytes are the 8-byte trailer and the last byte of the compressed data.
    EXPECT_FALSE(Utils::Gunzip(packed.substr(0, packed.size() - 9)).has_value());
    EXPECT_FALSE(Utils::Gunzip(packed.substr(0, packed.size() / 2)).has_value());
    EXPECT_EQ(Utils::Decompress(Utils::Compress("\xEF\xBB\xBFtext")).value_or("?"), "text");  // as before: a BOM goes
    EXPECT_EQ(Utils::Decompress(Utils::Compress("")).value_or("?"), "");
}
