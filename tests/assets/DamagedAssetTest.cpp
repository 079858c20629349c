// Damaged assets (settings of the wrong type, documents that are no objects) load as none with
// one warning naming the bundle, the asset and the reason, on every load path; the game goes on.
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "engine/assets/AssetReader.h"
#include "engine/core/Debug.h"
#include "engine/lua/LuaRuntime.h"
#include "src/script/LuaManager.h"
#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using RM = game::ResourceManager;

namespace {
// Builds just the signature and the IHDR chunk of a PNG, with no pixel data, so the size is all
// that can be read from it. The chunk's length field says 13: four bytes of width, four of height
// and five of format. Four zero bytes stand where the checksum goes.
std::string Png(uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // The explicit length is needed because the literal begins with zero bytes; built from a plain
    // C string it would end before the first one and add nothing.
    png += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the high byte first, so the shift runs from 24 down to 0: a width of
    // 4 becomes 0, 0, 0, 4.
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xff);
    return png + std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
}

class DamagedAssets : public ::testing::Test {
protected:
    // Bundles, manifest and maps are written before Ready, so startup finds the whole package. Gem
    // and Good are the intact neighbours that show a damaged asset spoils nothing else.
    void SetUp() override {
        w.Bundle("art", {{"Coin.png", Png(4, 4)},
                         {"Coin.sprite", R"({"pivot": ["a", 1]})"},
                         {"Gem.png", Png(2, 2)},
                         {"Gem.sprite", R"({"pivot": [0, 1]})"}});
        w.Bundle("misc", {{"Stone.mat", R"({"shader": 5})"},
                          {"Glass.mat", R"({"shader": {}})"},
                          {"Slab.mat", "[1, 2]"},
                          {"Good.mat", R"({"shader": "Sprites/Default"})"}});
        // No map names this bundle: LoadCharactorAnime reaches it by folder, and the native test
        // by opening it directly. The number 1 is not accepted as a boolean.
        w.Bundle("hero", {{"walk.anim", R"({"length": 0.5, "loop": 1})"}});
        w.Manifest({"art", "misc", "hero"});
        w.Map("resmap_sprite.txt", {{"Coin", "art", "Coin"}, {"Gem", "art", "Gem"}});
        w.Map("resmap_object.txt", {{"Stone", "misc", "Stone"},
                                    {"Glass", "misc", "Glass"},
                                    {"Slab", "misc", "Slab"},
                                    {"Good", "misc", "Good"}});
        ASSERT_TRUE(w.Ready());
        w.Host()->gameObject()->AddComponent<game::LuaManager>();
    }
    bool Run(const std::string& code) { return w.RunScript(code); }
    // How many console lines hold `text`.
    int Times(const std::string& text) {
        int n = 0;
        for (const auto& line : w.world.console().Texts()) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string Warning(const std::string& bundle, const std::string& asset, const std::string& why) {
        return "AssetBundle " + bundle + " (" + w.Streaming(bundle) + "): " + asset + ": " + why;
    }
    AssetWorld w;
};
}  // namespace

TEST_F(DamagedAssets, ScriptsGetNoneAndOneWarningBothWaysAndTheGameGoesOn) {
    // The callbacks store strings because assigning nil to the next slot would add nothing to the
    // table, and a failed load would then look like a callback that never ran. heard is a global
    // so that the second script can read it.
    ASSERT_TRUE(Run(R"lua(
        assert(ResourceManager.LoadSprite("Coin") == nil, "synchronous")
        heard = {}
        ResourceManager.instance:LoadSpriteAsyn("Coin", function(s) heard[#heard + 1] = tostring(s) end)
        ResourceManager.instance:LoadSpriteAsyn("Gem", function(s) heard[#heard + 1] = s.name end)
        assert(ResourceManager.LoadMaterial("Stone") == nil)
        assert(ResourceManager.LoadMaterial("Glass") == nil)
        assert(ResourceManager.LoadMaterial("Slab") == nil)
        assert(ResourceManager.LoadCharactorAnime("walk", "Hero") == nil)
        assert(ResourceManager.LoadMaterial("Good").shader == "Sprites/Default")
    )lua"));
    for (int i = 0; i < 6; ++i) w.world.Frames(1);
    ASSERT_TRUE(Run(R"lua(
        assert(table.concat(heard, ",") == "nil,Gem", table.concat(heard, ","))
    )lua"));
    const std::string pivot =
        Warning("art", "Coin", "sprite settings: \"pivot\" is not a list of two numbers");
    EXPECT_EQ(Times(pivot), 2) << "one warning per load (the damaged sprite is not cached)";
    EXPECT_EQ(Times(Warning("misc", "Stone", "material: \"shader\" is not a string")), 1);
    EXPECT_EQ(Times(Warning("misc", "Glass", "material: \"shader\" is not a string")), 1);
    EXPECT_EQ(Times(Warning("misc", "Slab", "material is not a JSON object")), 1);
    EXPECT_EQ(Times(Warning("hero", "walk", "animation clip: \"loop\" is not true or false")), 1);
    EXPECT_EQ(Times("loadedobj==null assetName:Coin"), 1) << "the synchronous load's own line stays";
    EXPECT_EQ(RM::PendingRequests("art"), 0u);
}

TEST_F(DamagedAssets, NativeAsynchronousLoadsOfEveryKindGiveNone) {
    // FindLoaded needs the bundles open; the requests below then go straight to the bundle, past
    // the key maps and the resource manager.
    RM::LoadAssetBundle("misc");
    RM::LoadAssetBundle("hero");
    engine::AssetBundle* misc = engine::AssetBundle::FindLoaded("misc");
    engine::AssetBundle* hero = engine::AssetBundle::FindLoaded("hero");
    ASSERT_TRUE(misc && hero);
    auto stone = misc->LoadAssetAsync("Stone", engine::AssetType::Material);
    auto any = misc->LoadAssetAsync("Glass", engine::AssetType::Any);
    auto clip = hero->LoadAssetAsync("walk", engine::AssetType::AnimationClip);
    auto good = misc->LoadAssetAsync("Good", engine::AssetType::Material);
    for (int i = 0; i < 4; ++i) w.world.Frames(1);
    // A failed request still has to finish: isDone with a null asset is how a caller tells failure
    // from waiting.
    for (const auto& r : {stone, any, clip, good}) EXPECT_TRUE(r->isDone());
    EXPECT_EQ(stone->asset(), nullptr);
    EXPECT_EQ(any->asset(), nullptr);
    EXPECT_EQ(clip->asset(), nullptr);
    ASSERT_NE(good->asset(), nullptr);
    EXPECT_EQ(Times(Warning("misc", "Stone", "material: \"shader\" is not a string")), 1);
    EXPECT_EQ(Times(Warning("hero", "walk", "animation clip: \"loop\" is not true or false")), 1);
}

// The last line of defence: main-thread work of a read that still throws is logged, and the
// work queued after it runs in the same frame.
TEST(AssetReaderResults, WorkThatThrowsCostsOnlyItsOwnResult) {
    engine::DebugCapture console;
    bool after = false;
    engine::AssetReader::PostResult([] { throw std::runtime_error("broken result"); });
    engine::AssetReader::PostResult([&after] { after = true; });
    // One call has to run both results, which stand in for one frame's work; the exception must
    // not leave it, or the test would fail here.
    engine::AssetReader::Integrate(-1);
    EXPECT_TRUE(after);
    EXPECT_TRUE(console.Contains("broken result"));
}
