/*
 * Builds small asset packages on disk and checks what keyed loads hand back: which variant of a
 * key is chosen, which log lines are written and how loads and unloads move a bundle's reference
 * count. A load goes from a key through its resmap to a bundle and an asset name, opening the
 * bundle when it is closed. The template tests write prefab JSON that names Panel, the component
 * registered here, and follow its references into copies. Bundles, manifest and maps have to be
 * written before Ready, and language and quality set before the load they steer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/AssetKinds.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/EventList.h"
#include "engine/scene/Scene.h"
#include "src/common/Const.h"
#include "src/text/Localization.h"
#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;
using RM = game::ResourceManager;

namespace {
// A component for templates: an object reference, a sprite, a text asset and a click list.
class Panel : public engine::MonoBehaviour {
public:
    engine::Ref<engine::Object> target;
    engine::Ref<engine::Sprite> icon;
    engine::Ref<engine::TextAsset> notes;
    engine::EventList onClick;
    std::vector<std::string> heard;
    void ExitClicked() { heard.push_back("exit"); }
    void Say(const std::string& what) { heard.push_back(what); }
};
// A static object, so Panel is registered before any test runs. The names given here are the ones
// the template JSON uses for fields and for methods in a call list.
engine::ClassRegistrar<Panel, engine::MonoBehaviour> reg("Panel", [](engine::ClassBuilder<Panel>& c) {
    c.field("target", &Panel::target);
    c.field("icon", &Panel::icon);
    c.field("notes", &Panel::notes);
    c.field("onClick", &Panel::onClick);
    c.method("ExitClicked", &Panel::ExitClicked);
    c.method("Say", &Panel::Say);
});

// A header without pixel data, since these tests look at a texture's size and never at its pixels.
std::string Png(uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xff);
    png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
    return png;
}

// Writes 16-bit PCM silence behind a 44-byte header. Wav(2, 22050, 441) holds 441 * 2 * 2 = 1764
// bytes of samples, so the RIFF size is 36 + 1764 = 1800, the byte rate 22050 * 2 * 2 = 88200 and
// the block size 4; it plays for 441 / 22050 = 0.02 seconds.
std::string Wav(uint16_t channels, uint32_t rate, uint32_t frames) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t bytes = frames * channels * 2;
    return "RIFF" + u32(36 + bytes) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate) +
           u32(rate * channels * 2) + u16(static_cast<uint16_t>(channels * 2)) + u16(16) + "data" +
           u32(bytes) + std::string(bytes, '\0');
}

// Templates in two bundles with every variant the rules know, sprites and objects.
void VariantPackage(AssetWorld& w) {
    // Main_FA exists in this bundle and in ui/main_fa, but the map sends the key Main_FA to
    // ui/main_fa. The map decides, and the reference counts show which of the two was opened.
    w.Bundle("ui/main", {{"Main.prefab", Template("Main")},
                         {"Main_FA.prefab", Template("Main_FA")},
                         {"Fx.prefab", Template("Fx")},
                         {"Fx_Q2.prefab", Template("Fx_Q2")},
                         {"Fx_FA.prefab", Template("Fx_FA")},
                         {"Plain.prefab", Template("Plain")}});
    w.Bundle("ui/main_fa", {{"Main_FA.prefab", Template("Main_FA")}});
    // Flag and Flag_FA differ in width, 4 against 8, which lets a test tell the variants apart.
    // Coin brings its own settings file; its rectangle covers only part of the 3 by 3 texture.
    w.Bundle("art", {{"Flag.png", Png(4, 2)},
                     {"Flag_FA.png", Png(8, 2)},
                     {"Coin.png", Png(3, 3)},
                     {"Coin.sprite", R"({"rect": [1, 1, 2, 2], "pivot": [0, 1], "pixelsPerUnit": 50})"}});
    w.Bundle("misc",
             {{"Notes.txt", "hello"},
              {"Stone.mat", R"({"shader": "Sprites/Default", "properties": {"_Color": [1, 0, 0, 1]}})"},
              {"Stone_FA.mat", R"({"shader": "Sprites/RTL"})"},
              {"Beep.wav", Wav(2, 22050, 441)},
              {"Walk.anim", R"({"length": 0.5, "frameRate": 12, "loop": true})"}});
    w.Bundle("hero", {{"attack.anim", R"({"length": 1.25})"}});
    w.Manifest({"ui/main", "ui/main_fa", "art", "misc", "hero"});
    // Broken points at an asset its bundle does not hold, so the key is found and the load fails
    // one step later than for an unknown key.
    w.Map("resmap_prefab.txt", {{"Main", "ui/main", "Main"},
                                {"Main_FA", "ui/main_fa", "Main_FA"},
                                {"Fx", "ui/main", "Fx"},
                                {"Fx_Q2", "ui/main", "Fx_Q2"},
                                {"Fx_FA", "ui/main", "Fx_FA"},
                                {"Plain", "ui/main", "Plain"},
                                {"Broken", "ui/main", "NoSuchAsset"}});
    w.Map("resmap_sprite.txt",
          {{"Flag", "art", "Flag"}, {"Flag_FA", "art", "Flag_FA"}, {"Coin", "art", "Coin"}});
    // FlagPicture leads to the same asset as the sprite key Flag, so one image can be asked for as
    // a sprite or as a texture.
    w.Map("resmap_object.txt", {{"FlagPicture", "art", "Flag"},
                                {"Notes", "misc", "Notes"},
                                {"Stone", "misc", "Stone"},
                                {"Stone_FA", "misc", "Stone_FA"},
                                {"Beep", "misc", "Beep"}});
}
}  // namespace

TEST(KeyedLoads, VariantsFollowTheLanguageAndTheQuality) {
    struct Case {
        std::string language;
        int quality;
        std::string key;
        std::string loaded;  // the template's name
    };
    // The language goes before the quality: fa with quality 2 gives Fx_FA although Fx_Q2 exists
    // too. Where the variant has no entry the plain key serves, as for ar with Plain and for en
    // with quality 2 and Main, which has no Main_Q2.
    const std::vector<Case> cases = {
        {"ar", 0, "Main", "Main_FA"}, {"fa", 0, "Main", "Main_FA"}, {"en", 0, "Main", "Main"},
        {"en", 2, "Fx", "Fx_Q2"},     {"fa", 2, "Fx", "Fx_FA"},     {"en", 0, "Fx", "Fx"},
        {"ar", 2, "Plain", "Plain"},  {"en", 2, "Main", "Main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " q" + std::to_string(c.quality) + " " + c.key);
        AssetWorld w;
        VariantPackage(w);
        ASSERT_TRUE(w.Ready());
        game::Localization::currentLanguage = c.language;
        game::Const::quality = c.quality;
        engine::GameObject* tpl = RM::LoadPrefab(c.key);
        ASSERT_NE(tpl, nullptr);
        EXPECT_EQ(tpl->name(), c.loaded);
        EXPECT_FALSE(tpl->scene()->running()) << "templates run no hooks";
    }
}

TEST(KeyedLoads, EachKindComesFromItsMapWithItsOwnNotFoundLine) {
    AssetWorld w;
    VariantPackage(w);
    ASSERT_TRUE(w.Ready());
    game::Localization::currentLanguage = "ar";
    auto* flag = RM::LoadSprite("Flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->rect.width, 8) << "the right-to-left sprite";
    // There is no Coin_FA, so even in Arabic the plain key is used, along with the values of its
    // settings file.
    auto* coin = RM::LoadSprite("Coin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->rect, (engine::Rect{1, 1, 2, 2}));
    EXPECT_EQ(coin->pivot, (engine::Vector2{0, 1}));
    EXPECT_EQ(coin->pixelsPerUnit, 50);
    ASSERT_NE(coin->texture.get(), nullptr);
    EXPECT_EQ(coin->texture->width, 3);
    EXPECT_EQ(RM::LoadArmatureImage("Coin"), coin->texture.get()) << "one texture serves both";
    EXPECT_EQ(RM::LoadMaterial("Stone")->shader, "Sprites/RTL");
    game::Localization::currentLanguage = "en";
    auto* stone = RM::LoadMaterial("Stone");
    EXPECT_EQ(stone->shader, "Sprites/Default");
    ASSERT_NE(stone->properties.at("_Color").getIf<engine::Color>(), nullptr);
    EXPECT_EQ(*stone->properties.at("_Color").getIf<engine::Color>(), (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(RM::LoadFile("Notes")->text(), "hello");
    auto* beep = static_cast<engine::AudioClip*>(RM::LoadObject("Beep"));
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->channels, 2);
    EXPECT_EQ(beep->samples, 441);
    EXPECT_FLOAT_EQ(beep->length(), 0.02f);
    EXPECT_EQ(RM::LoadAudioClip("Beep", "misc", "dev/Beep"), beep);
    EXPECT_EQ(RM::LoadCharactorAnime("attack", "Hero")->length, 1.25f) << "the folder's bundle in lower case";
    EXPECT_EQ(RM::LoadAny("Notes", engine::AssetType::TextAsset), RM::LoadFile("Notes"));
    // A wrong kind throws from LoadAny, while LoadFile on the next line answers a mismatch with
    // none; callers of the two need different handling.
    EXPECT_THROW(RM::LoadAny("Notes", engine::AssetType::Material), std::runtime_error);
    EXPECT_EQ(RM::LoadFile("Stone"), nullptr) << "a material is no text asset";
    // The count is taken just before two loads of one key. The kind asked for settles the class,
    // Sprite or Texture2D, and each load adds 1 to art.
    const int art = w.Count("art");
    engine::Object* picture = RM::LoadAny("FlagPicture", engine::AssetType::Sprite);
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->className(), "Sprite");
    EXPECT_STREQ(RM::LoadObject("FlagPicture")->className(), "Texture2D");
    EXPECT_EQ(w.Count("art"), art + 2) << "one look-up per load";

    w.NewLines();
    const int artCount = w.Count("art");
    EXPECT_EQ(RM::LoadSprite("Nope"), nullptr);
    EXPECT_EQ(RM::LoadPrefab("Nope"), nullptr);
    EXPECT_EQ(RM::LoadMaterial("Nope"), nullptr);
    EXPECT_EQ(RM::LoadFile("Nope"), nullptr);
    EXPECT_EQ(RM::LoadObject("Nope"), nullptr);
    EXPECT_EQ(RM::LoadAny("Nope", engine::AssetType::Font), nullptr);
    EXPECT_EQ(RM::LoadArmatureImage("Nope"), nullptr);
    RM::UnloadSprite("Nope");
    RM::UnloadPrefab("Nope");
    RM::UnloadObject("Nope");
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                "<LoadSprite> Nope is not found",
                                "<LoadPrefab> Nope is not found",
                                "<LoadMaterial> Nope is not found",
                                "<LoadFile> Nope is not found",
                                "<LoadObject> Nope is not found",
                                "<LoadAny> Nope is not found",
                                "<LoadArmatureImage> Nope is not found",
                                "<UnloadSprite> Nope is not UnloadSprite",
                                "<UnloadPrefab> Nope is not UnloadPrefab",
                                "<UnloadObject> Nope is not UnloadObject",
                            }));
    EXPECT_EQ(w.Count("art"), artCount) << "a key that is not found opens and counts nothing";
}

TEST(KeyedLoads, AMissingAssetIsLoggedAndStillCountsItsLookUp) {
    AssetWorld w;
    VariantPackage(w);
    ASSERT_TRUE(w.Ready());
    // Opens ui/main at 1, so the failed load of Broken can be seen to raise the count to 2: the
    // bundle is looked up before the asset is.
    ASSERT_NE(RM::LoadPrefab("Plain"), nullptr);
    EXPECT_EQ(w.Count("ui/main"), 1);
    w.NewLines();
    EXPECT_EQ(RM::LoadPrefab("Broken"), nullptr);
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{"loadedobj==null assetName:NoSuchAsset"}));
    EXPECT_EQ(w.Count("ui/main"), 2);
}

TEST(KeyedLoads, LoadsOfOneAssetGiveOneObjectAndUnloadsReleaseThePlainKeysBundle) {
    AssetWorld w;
    VariantPackage(w);
    ASSERT_TRUE(w.Ready());
    game::Localization::currentLanguage = "ar";
    engine::GameObject* fa = RM::LoadPrefab("Main");
    EXPECT_EQ(fa, RM::LoadPrefab("Main"));
    EXPECT_EQ(w.Count("ui/main_fa"), 2);
    // Plain is loaded to give ui/main a reference. Main in Arabic came from ui/main_fa, yet
    // UnloadPrefab goes by the unchanged key, so it lowers ui/main from 1 to 0 and leaves
    // ui/main_fa at 2.
    RM::LoadPrefab("Plain");
    EXPECT_EQ(w.Count("ui/main"), 1);
    RM::UnloadPrefab("Main");
    EXPECT_FALSE(w.IsOpen("ui/main")) << "the plain key's bundle loses its one reference";
    EXPECT_EQ(w.Count("ui/main_fa"), 2);
    EXPECT_EQ(fa->name(), "Main_FA") << "unloading keeps the loaded assets";
}

TEST(KeyedLoads, UnloadingKeepsOrDestroysTheLoadedAssets) {
    AssetWorld w;
    VariantPackage(w);
    ASSERT_TRUE(w.Ready());
    // A Ref turns false once its object is destroyed, so it can be tested where a plain pointer
    // would dangle.
    engine::Ref<engine::TextAsset> kept(RM::LoadFile("Notes"));
    ASSERT_TRUE(RM::UnloadAssetBundle("misc"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), "hello");
    engine::Ref<engine::TextAsset> again(RM::LoadFile("Notes"));
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), kept.get()) << "a reopened bundle loads anew";
    engine::Ref<engine::GameObject> tpl(RM::LoadPrefab("Plain"));
    // Destroys what the current opening loaded, here again and tpl. kept belongs to an opening
    // that had already ended and is out of reach.
    ASSERT_TRUE(RM::UnloadAssetBundleImmediately("misc"));
    ASSERT_TRUE(RM::UnloadAssetBundleImmediately("ui/main"));
    EXPECT_FALSE(again);
    EXPECT_FALSE(tpl);
    EXPECT_TRUE(kept) << "assets kept by the earlier unload stay";
}

TEST(Templates, ReferencesAssetsAndEventListsResolveAndCopiesRemapThem) {
    AssetWorld w;
    w.Bundle("common", {{"Coin.png", Png(3, 3)}, {"Notes.txt", "notes"}});
    // A reference is a path from the template's root, then # and a class; with no path, as in
    // #Panel, it means the root itself. An asset is written bundle:name, so common:Coin is taken
    // from the bundle common, listed as a dependency in the manifest below.
    w.Bundle("ui/shop", {{"Shop.prefab", R"({
        "name": "Shop",
        "components": [{"type": "Panel", "fields": {
            "target": {"ref": "Body/Exit#Panel"},
            "icon": {"asset": "common:Coin"},
            "notes": {"asset": "common:Notes"},
            "onClick": {"calls": [{"target": "Body/Exit#Panel", "method": "ExitClicked"},
                                  {"target": "#Panel", "method": "Say", "arg": "bye"}]}}}],
        "children": [{"name": "Body", "children": [{"name": "Exit", "components": [{"type": "Panel"}]}]}]})"}});
    w.Manifest({"common", "ui/shop"}, {{"ui/shop", {"common"}}});
    w.Map("resmap_prefab.txt", {{"Shop", "ui/shop", "Shop"}});
    ASSERT_TRUE(w.Ready());
    engine::GameObject* tpl = RM::LoadPrefab("Shop");
    ASSERT_NE(tpl, nullptr);
    auto* panel = tpl->GetComponent<Panel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->icon.get(), nullptr);
    EXPECT_EQ(panel->icon->texture->width, 3);
    EXPECT_EQ(panel->notes->text(), "notes");
    engine::GameObject* copy = engine::Instantiate(tpl);
    auto* copied = copy->GetComponent<Panel>();
    auto* exit = copy->transform()->Find("Body/Exit")->gameObject()->GetComponent<Panel>();
    EXPECT_EQ(copied->target.get(), exit) << "references point into the copy";
    EXPECT_EQ(copied->icon.get(), panel->icon.get()) << "assets are shared";
    // One call goes to each target: ExitClicked on the copy's Exit and Say with bye on the copy's
    // root. Had the targets not been remapped, the template's own panel would have heard bye.
    copied->onClick.Invoke();
    EXPECT_EQ(exit->heard, (std::vector<std::string>{"exit"}));
    EXPECT_EQ(copied->heard, (std::vector<std::string>{"bye"}));
    EXPECT_TRUE(panel->heard.empty());
}

TEST(Templates, UnknownClassesFieldsAndReferencesLoadWithAWarningNamingTemplateAndPath) {
    AssetWorld w;
    // Five faults in one template, each in a different spot, so the test also shows that one fault
    // does not stop the reading of the rest: the child Kid must still be there.
    w.Bundle("ui/odd", {{"Odd.prefab", R"({
        "name": "Odd",
        "components": [{"type": "NoSuchClass"},
                       {"type": "Panel", "fields": {"nonsense": 1, "target": {"ref": "Gone#Panel"},
                                                    "icon": {"asset": "nowhere:Coin"},
                                                    "onClick": {"calls": [{"target": "Gone", "method": "X"}]}}}],
        "children": [{"name": "Kid"}]})"}});
    w.Manifest({"ui/odd"});
    w.Map("resmap_prefab.txt", {{"Odd", "ui/odd", "Odd"}});
    ASSERT_TRUE(w.Ready());
    engine::GameObject* tpl = RM::LoadPrefab("Odd");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->transform()->childCount(), 1);
    for (const std::string text :
         {"Template 'ui/odd:Odd' Odd#NoSuchClass: unknown component class 'NoSuchClass'",
          "Template 'ui/odd:Odd' Odd#Panel.nonsense: unknown field 'nonsense' of Panel",
          "Template 'ui/odd:Odd' Odd#Panel.target: unresolved reference",
          "Template 'ui/odd:Odd' Odd#Panel.icon: asset 'nowhere:Coin' not found",
          "Template 'ui/odd:Odd' Odd#Panel.onClick[0]: unresolved call target"})
        EXPECT_TRUE(w.Logged(text)) << text;
}

TEST(Templates, NotJsonIsReportedWithTheTemplatesName) {
    AssetWorld w;
    // The text breaks off after the colon. Two lines are expected from it: the parse error with
    // bundle and template name, and the usual line for an asset that gave none.
    w.Bundle("ui/bad", {{"Bad.prefab", "{\"name\": "}});
    w.Manifest({"ui/bad"});
    w.Map("resmap_prefab.txt", {{"Bad", "ui/bad", "Bad"}});
    ASSERT_TRUE(w.Ready());
    EXPECT_EQ(RM::LoadPrefab("Bad"), nullptr);
    EXPECT_TRUE(w.Logged("Template 'ui/bad:Bad' is not valid JSON"));
    EXPECT_TRUE(w.Logged("loadedobj==null assetName:Bad"));
}
