/*
 * Checks how bundles are opened, counted, closed and found, each test on files it sets up itself.
 * LoadAssetBundle first opens what the manifest gives as the bundle's dependencies; a look-up of
 * an open bundle adds 1 to its count, an unload takes 1 away and the bundle closes at 0. The log
 * is part of what is checked: NewLines returns the lines since its last call, so tests call it
 * once to discard earlier ones. The later tests cover manifests that do not read, archive entry
 * names, shutdown and an archive inside another.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/assets/AssetKinds.h"
#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;
using game::ResourceManager;
using RM = game::ResourceManager;

namespace {
// A package of plain bundles: ui/main depends on common, ui/login on ui/main (common indirectly).
void CommonPackage(AssetWorld& w) {
    w.Bundle("common", {{"Icon.txt", "icon"}});
    w.Bundle("ui/main", {{"Main.prefab", Template("Main")}});
    w.Bundle("ui/login", {{"Login.prefab", Template("Login")}});
    w.Bundle("solo", {{"Solo.txt", "solo"}});
    // solo stands alone, so its count shows nothing but the direct calls made on it, while common
    // is reached both by ui/main and, through it, by ui/login.
    w.Manifest({"common", "ui/main", "ui/login", "solo"},
               {{"ui/main", {"common"}}, {"ui/login", {"ui/main"}}});
}
}  // namespace

struct CountCase {
    std::string name;
    std::function<void()> run;
    std::map<std::string, int> counts;  // 0: not open
};

TEST(Registry, ReferenceCountsGrowOnEveryLookUpAndFallOnlyByUnload) {
    const std::vector<CountCase> cases = {
        {"open with an open dependency",
         [] {
             RM::LoadAssetBundle("common");
             RM::LoadAssetBundle("ui/main");
         },
         {{"common", 2}, {"ui/main", 1}}},
        {"indirect dependencies open first",
         [] { RM::LoadAssetBundle("ui/login"); },
         {{"common", 2}, {"ui/main", 1}, {"ui/login", 1}}},
        {"two look-ups",
         [] {
             RM::LoadAssetBundle("solo");
             RM::GetLoadedAssetBundle("solo");
             RM::GetLoadedAssetBundle("solo");
         },
         {{"solo", 3}}},
        {"reopening is a look-up",
         [] {
             RM::LoadAssetBundle("solo");
             RM::LoadAssetBundle("solo");
         },
         {{"solo", 2}}},
        {"three unloads of count 3 close it on the third",
         [] {
             // Opening gives 1 and the two look-ups bring 3. Each of the three unloads returns
             // true, also while the count is still above 0, so the result does not tell that the
             // bundle closed; the fourth finds nothing and returns false.
             RM::LoadAssetBundle("solo");
             RM::GetLoadedAssetBundle("solo");
             RM::GetLoadedAssetBundle("solo");
             EXPECT_TRUE(RM::UnloadAssetBundle("solo"));
             EXPECT_TRUE(RM::UnloadAssetBundle("solo"));
             EXPECT_TRUE(RM::UnloadAssetBundle("solo"));
             EXPECT_FALSE(RM::UnloadAssetBundle("solo"));
         },
         {{"solo", 0}}},
        {"closing never releases the dependencies",
         [] {
             // Opening ui/main put common at 1, and it stays there after ui/main has closed.
             // Whoever wants common closed has to unload it by name.
             RM::LoadAssetBundle("ui/main");
             EXPECT_TRUE(RM::UnloadAssetBundle("ui/main"));
         },
         {{"common", 1}, {"ui/main", 0}}},
        {"a load from an open bundle is a look-up, a missing asset too",
         [] {
             // Opening makes 1 and each Load adds 1, the one for Nothing as well, since the bundle
             // is looked up before the asset.
             RM::LoadAssetBundle("solo");
             EXPECT_NE(RM::Load("solo", "Solo", engine::AssetType::TextAsset), nullptr);
             EXPECT_EQ(RM::Load("solo", "Nothing", engine::AssetType::TextAsset), nullptr);
         },
         {{"solo", 3}}},
        {"a load opens a closed bundle at 1",
         [] { RM::Load("solo", "Solo", engine::AssetType::TextAsset); },
         {{"solo", 1}}},
        {"without dependencies: none after opening, the entry when open",
         [] {
             // The first call opens the bundle yet returns null, so null is no proof of failure
             // here; the second finds the entry. Both count, giving 2, and common stays shut.
             EXPECT_EQ(RM::LoadAB_NoDependencies("ui/main"), nullptr);
             EXPECT_NE(RM::LoadAB_NoDependencies("ui/main"), nullptr);
         },
         {{"ui/main", 2}, {"common", 0}}},
        {"immediate unload closes whatever the count",
         [] {
             RM::LoadAssetBundle("solo");
             RM::GetLoadedAssetBundle("solo");
             EXPECT_TRUE(RM::UnloadAssetBundleImmediately("solo"));
             EXPECT_FALSE(RM::UnloadAssetBundleImmediately("solo"));
         },
         {{"solo", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetWorld w;
        CommonPackage(w);
        ASSERT_TRUE(w.Ready());
        c.run();
        for (const auto& [bundle, count] : c.counts) EXPECT_EQ(w.Count(bundle), count) << bundle;
    }
}

TEST(Registry, DependenciesOpenFirstInManifestOrderWithTheirLines) {
    AssetWorld w;
    CommonPackage(w);
    ASSERT_TRUE(w.Ready());
    w.NewLines();
    ASSERT_NE(RM::LoadAssetBundle("ui/login"), nullptr);
    // The package declares only ui/main for ui/login, yet common is listed too, so indirect
    // dependencies are worked out beforehand. When ui/main's turn comes, common is already open:
    // its dependency line is written again but no opening line, and its count goes to 2.
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                "LoadDependencies:abname[ui/login] dep[common]",
                                "LoadAssetBundle abname:common",
                                "LoadDependencies:abname[ui/login] dep[ui/main]",
                                "LoadDependencies:abname[ui/main] dep[common]",
                                "LoadAssetBundle abname:ui/main",
                                "LoadAssetBundle abname:ui/login",
                            }));
    EXPECT_EQ(RM::UnloadAssetBundle("nothing-open"), false);
    EXPECT_TRUE(w.NewLines().empty()) << "unloading a bundle that is not open writes nothing";
}

TEST(Registry, ADependencyCycleOpensEachBundleOnce) {
    AssetWorld w;
    w.Bundle("a", {{"A.prefab", Template("A")}});
    w.Bundle("b", {{"B.txt", "b"}});
    w.Manifest({"a", "b"}, {{"a", {"b"}}, {"b", {"a"}}});
    ASSERT_TRUE(w.Ready());
    w.NewLines();
    ASSERT_NE(RM::LoadAssetBundle("a"), nullptr);
    EXPECT_EQ(w.Count("a"), 1);
    EXPECT_EQ(w.Count("b"), 1);
    // The full dependencies of a include a itself. A bundle still being opened is passed over, so
    // b finds a under way, opens, and a follows; neither gets a second reference.
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                "LoadDependencies:abname[a] dep[a]",
                                "LoadDependencies:abname[a] dep[b]",
                                "LoadDependencies:abname[b] dep[a]",
                                "LoadDependencies:abname[b] dep[b]",
                                "LoadAssetBundle abname:b",
                                "LoadAssetBundle abname:a",
                            }));
}

TEST(Registry, BundlesThatCannotBeOpenedGiveTheNullPathLineAndNone) {
    AssetWorld w;
    w.Bundle("good", {{"G.txt", "g"}});
    // Three ways to fail are set up: a file that is no archive, one cut to half its bytes, which
    // loses the directory a zip keeps at its end, and a name in the manifest with no file behind
    // it.
    w.world.dir().Write("package/StreamingAssets/notzip", "plain text, no archive");
    const std::string truncated = w.Bundle("truncated", {{"T.txt", std::string(5000, 'x')}});
    std::string bytes = w.world.dir().Read("package/StreamingAssets/truncated");
    w.world.dir().Write("package/StreamingAssets/truncated", bytes.substr(0, bytes.size() / 2));
    w.Manifest({"good", "notzip", "truncated", "missing"});
    ASSERT_TRUE(w.Ready());
    for (const std::string name : {"notzip", "truncated", "missing"}) {
        SCOPED_TRACE(name);
        w.NewLines();
        EXPECT_EQ(RM::LoadAssetBundle(name), nullptr);
        EXPECT_EQ(w.NewLines(),
                  (std::vector<std::string>{"LoadAssetBundle abname:" + name,
                                            "LoadAssetBundle is null path:[" + w.Streaming(name) + "]"}));
        EXPECT_EQ(RM::LoadAB_NoDependencies(name), nullptr);
        EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                    "LoadAB_NoDependencies Path:" + w.Streaming(name),
                                    "LoadAB_NoDependencies is null path:[" + w.Streaming(name) + "]"}));
        EXPECT_FALSE(w.IsOpen(name));
    }
    EXPECT_NE(RM::LoadAssetBundle("good"), nullptr);
}

TEST(Registry, LocalResourcesWinOverThePackage) {
    AssetWorld w;
    // Both copies hold an asset of the same name, and only its text tells which archive was read.
    w.Bundle("data", {{"Version.txt", "package"}});
    w.world.dir().Write("persistent/LocalResources/data", "");
    asset_testing::WriteZip(w.Local("data"), {{"Version.txt", "local"}});
    w.Manifest({"data"});
    ASSERT_TRUE(w.Ready());
    EXPECT_EQ(RM::BundlePath("data"), w.Local("data"));
    auto* text = static_cast<engine::TextAsset*>(RM::Load("data", "Version", engine::AssetType::TextAsset));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "local");
}

TEST(Registry, ShortNamesFindTheirFullNameAndVariantsAreReported) {
    AssetWorld w;
    w.Bundle("ui/login", {});
    w.Manifest({"common", "ui/login", "fx/hero.hd"}, {}, {{"fx/hero.hd", "hd"}});
    ASSERT_TRUE(w.Ready());
    w.NewLines();
    // Names are lower-cased first. One without a slash is matched against the last part of the
    // listed names, so Login gives ui/login; one with a slash comes back even if unlisted, as
    // ui/unknown does. StreamingAssets keeps its capitals, and a short name with no match gives no
    // value and one log line.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Login", "ui/login"}, {"ui/Login", "ui/login"},     {"StreamingAssets", "StreamingAssets"},
        {"COMMON", "common"},  {"ui/unknown", "ui/unknown"}, {"Nowhere", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RM::GetRealAssetPath(in), out) << in;
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{"GetRealAssetPath Error:nowhere"}));
    EXPECT_EQ(RM::RemapVariantName("common"), "common");
    EXPECT_TRUE(w.NewLines().empty());
    EXPECT_EQ(RM::RemapVariantName("fx/hero.hd"), "fx/hero.hd");
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{"bundlesWithVariant.Length:1"}));
}

TEST(Registry, DumpListsTheOpenBundlesWithTheirCounts) {
    AssetWorld w;
    CommonPackage(w);
    ASSERT_TRUE(w.Ready());
    RM::LoadAssetBundle("ui/main");
    w.NewLines();
    RM::dump();
    // The closing rule is as wide as the heading: 34 dashes, 23 characters of title and 34 dashes
    // make 91. The manifest bundle is listed too, with a count of 3 though the test never asks for
    // it.
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                std::string(34, '-') + "LoadedAssetBundles Dump" + std::string(34, '-'),
                                "StreamingAssets(3)",
                                "common(1)",
                                "ui/main(1)",
                                std::string(91, '-'),
                            }));
}

TEST(Registry, AManifestThatDoesNotReadIsReportedOnceAndLeavesTheRegistryEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"bundles\": [{\"name\": \"a\"", "not valid JSON"},
        {R"({"bundles": [{"name": "a", "dependencies": ["ghost"]}]})", "ghost"},
    };
    for (const auto& [json, why] : cases) {
        SCOPED_TRACE(why);
        AssetWorld w;
        w.ManifestText(json);
        EXPECT_FALSE(w.Ready(6));
        int reports = 0;
        // Any line naming the manifest's path counts as a report, whatever its wording, so a
        // second message about it would fail the test.
        for (const auto& line : w.world.console().Texts())
            if (line.find(w.Streaming("StreamingAssets")) != std::string::npos) {
                ++reports;
                EXPECT_NE(line.find(why), std::string::npos) << line;
            }
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(RM::AssetBundleNameList().has_value());
        EXPECT_EQ(RM::Manifest(), nullptr);
    }
}

TEST(Registry, AMissingManifestNeverReportsReady) {
    AssetWorld w;
    EXPECT_FALSE(w.Ready(6));
    EXPECT_TRUE(w.Logged("<OnLoadAssetBundle null> StreamingAssets "));
    EXPECT_TRUE(w.Logged("<OnLoadAsset IEnumerator> StreamingAssets "));
}

TEST(Registry, AManifestBundleThatDoesNotOpenIsNamedWithTheReason) {
    struct Case {
        std::string name;
        std::function<void(AssetWorld&)> make;
        std::string why;
    };
    // The @ stands for the manifest's path, which is not known until the world exists; the loop
    // below puts it in.
    const std::vector<Case> cases = {
        {"missing", [](AssetWorld&) {}, "cannot be opened: Cannot open archive: @ (No such file)"},
        {"no archive",
         [](AssetWorld& w) { w.world.dir().Write("package/StreamingAssets/StreamingAssets", "plain text"); },
         "cannot be opened: Cannot open archive: @ (Not a zip archive)"},
        {"no manifest entry",
         [](AssetWorld& w) {
             // The archive opens, but its entry ends in .txt where .manifest is wanted. So the
             // null line for a bundle that failed to open is not expected, and the check further
             // down leaves this case out.
             w.Bundle("StreamingAssets", {{"AssetBundleManifest.txt", "{}"}});
         },
         "holds no AssetBundleManifest.manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetWorld w;
        c.make(w);
        EXPECT_FALSE(w.Ready(6));
        std::string why = c.why;
        if (const size_t at = why.find('@'); at != std::string::npos)
            why.replace(at, 1, w.Streaming("StreamingAssets"));
        const std::string warning =
            "ResourceManager: the manifest bundle " + w.Streaming("StreamingAssets") + " " + why;
        int times = 0;
        for (const auto& line : w.world.console().Texts()) times += line == warning;
        EXPECT_EQ(times, 1) << warning;
        if (c.name != "no manifest entry") {
            EXPECT_TRUE(w.Logged("<OnLoadAssetBundle null> StreamingAssets ")) << "the line kept";
        }
    }
}

TEST(Registry, EntryNamesThatClimbOutOfTheArchiveAreRefused) {
    AssetWorld w;
    w.Bundle("odd",
             {{"../Escape.txt", "x"}, {"sub\\Back.txt", "x"}, {"/Abs.txt", "x"}, {"Fine.txt", "fine"}});
    w.Manifest({"odd"});
    ASSERT_TRUE(w.Ready());
    auto* info = RM::LoadAssetBundle("odd");
    ASSERT_NE(info, nullptr);
    // Refused names are missing from the list and cannot be loaded by asking for them either; the
    // rest of the archive stays usable.
    EXPECT_EQ(info->m_AssetBundle->GetAllAssetNames(), (std::vector<std::string>{"Fine"}));
    for (const std::string name : {"../Escape", "sub\\Back", "/Abs"})
        EXPECT_EQ(info->m_AssetBundle->LoadAsset(name, engine::AssetType::Any), nullptr) << name;
    EXPECT_TRUE(w.Logged("refused entry name '../Escape.txt'"));
}

// Archives made with the old code page store names that are not UTF-8; they read as listed.
TEST(Registry, EntryNamesInTheOldCodePageReadAsTheyAreListed) {
    AssetWorld w;
    // The byte 82 is é in that code page and is no valid UTF-8 by itself. It goes through
    // unchanged, so the listed name can be passed straight to LoadAsset. The full stop ends the
    // escape; a letter from a to f there would be read as part of it.
    w.Bundle("old", {{"Caf\x82.txt", "coffee"}, {"Tea.txt", "tea"}});
    w.Manifest({"old"});
    ASSERT_TRUE(w.Ready());
    auto* info = RM::LoadAssetBundle("old");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_AssetBundle->GetAllAssetNames(), (std::vector<std::string>{"Caf\x82", "Tea"}));
    auto* text = static_cast<engine::TextAsset*>(
        info->m_AssetBundle->LoadAsset("Caf\x82", engine::AssetType::TextAsset));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "coffee");
}

TEST(Registry, ShutdownClosesEveryBundleAndForgetsAllState) {
    AssetWorld w;
    CommonPackage(w);
    w.Map("resmap_prefab.txt", {{"Main", "ui/main", "Main"}});
    ASSERT_TRUE(w.Ready());
    engine::GameObject* tpl = RM::LoadPrefab("Main");
    ASSERT_NE(tpl, nullptr);
    engine::Ref<engine::GameObject> held(tpl);
    // A bundle opened under a name the manifest does not list closes too.
    w.Bundle("extra", {{"E.txt", "e"}});
    // The name is not in the manifest, so a shutdown that walked the manifest's names alone would
    // leave this bundle open.
    RM::LoadAB_NoDependencies("extra");
    w.NewLines();
    RM::Shutdown();
    // Only common and ui/main get a line; extra and the manifest bundle close without one, which
    // is why the empty list of open bundles is checked as well.
    EXPECT_EQ(w.NewLines(),
              (std::vector<std::string>{"ResourceManager.OnDestroy", "UnloadAssetBundleImmediately:common",
                                        "UnloadAssetBundleImmediately:ui/main"}));
    EXPECT_TRUE(RM::LoadedAssetBundles().empty());
    EXPECT_FALSE(RM::AssetBundleNameList().has_value());
    EXPECT_EQ(RM::PrefabMap(), nullptr);
    EXPECT_FALSE(held) << "templates of closed bundles are destroyed";
    EXPECT_EQ(RM::LoadPrefab("Main"), nullptr);
    EXPECT_TRUE(w.Logged("<LoadPrefab> Main is not found"));
    // Null is the answer of a first opening here, as in the count test; IsOpen is what shows it
    // worked.
    EXPECT_EQ(RM::LoadAB_NoDependencies("extra"), nullptr);
    EXPECT_TRUE(w.IsOpen("extra")) << "it opens again";
}

TEST(Registry, OnAndroidBundlesAreReadFromInsideThePackageArchive) {
    AssetWorld w;
    const std::string inner = w.world.dir().str() + "/inner.zip";
    asset_testing::WriteZip(inner, {{"Hello.txt", "from the archive"}});
    std::string innerBytes = w.world.dir().Read("inner.zip");
    const std::string apk = w.world.dir().str() + "/base.apk";
    asset_testing::WriteZip(apk, {{"assets/ui/hello", innerBytes}});
    // The part after !/ is an entry of the outer archive, and that entry's bytes are a zip of
    // their own, so the asset is read through two archives. A missing entry gives null, not an
    // exception.
    auto bundle = engine::AssetBundle::LoadFromFile("jar:file://" + apk + "!/assets/ui/hello", "ui/hello");
    ASSERT_NE(bundle, nullptr);
    auto* text = static_cast<engine::TextAsset*>(bundle->LoadAsset("Hello", engine::AssetType::TextAsset));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "from the archive");
    EXPECT_EQ(engine::AssetBundle::LoadFromFile("jar:file://" + apk + "!/assets/ui/none"), nullptr);
}
