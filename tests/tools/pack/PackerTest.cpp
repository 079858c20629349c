/*
 * Packs a small source tree in-process and checks the written files, the assets loaded back from
 * them, repeatability, error messages and the command line. WriteSources lays down a valid tree,
 * Pack runs the packer on it, and Tree turns an output folder into a map that can be looked up or
 * compared whole. The load-back test packs into the folder the resource registry reads from, so
 * writer and reader are tested against each other. The refusal test spoils one thing at a time in
 * a fresh copy of the valid tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/AssetBundle.h"
#include "src/utils/Utils.h"
#include "tests/support/AssetWorld.h"
#include "tools/pack/Packer.h"

using asset_testing::AssetWorld;
namespace fs = std::filesystem;

namespace {
// A small game's sources: three bundles (one with a variant), a template that references a
// sprite of its dependency, scripts and fixed package files.
void WriteSources(const testing_support::TempDir& dir) {
    // Each line is a bundle name, optionally followed by a colon and its dependencies; comments
    // and blank lines are mixed in to be skipped. The .hd ending of fx/hero.hd marks a variant.
    dir.Write("src/bundles.txt", "# demo\ncommon\n\nui/shop: common   # the shop\nfx/hero.hd\n");
    // The explicit length of 24 is needed because the literal contains zero bytes and would
    // otherwise end at the first one. It holds only the PNG signature and the start of the header
    // chunk: width 2, height 3.
    dir.Write("src/bundles/common/Coin.png",
              std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03", 24));
    dir.Write("src/bundles/common/Coin.sprite", R"({"pixelsPerUnit": 10})");
    dir.Write("src/bundles/common/texts/Notes.txt", "notes");
    // The tag points into another bundle, which is allowed only because bundles.txt lists common
    // as a dependency of ui/shop.
    dir.Write("src/bundles/ui/shop/Shop.prefab",
              R"({"name": "Shop", "children": [{"name": "Icon", "tag": {"asset": "common:Coin"}}]})");
    dir.Write("src/bundles/ui/shop/Shop_FA.prefab", R"({"name": "Shop_FA"})");
    dir.Write("src/bundles/fx/hero.hd/Glow.mat", R"({"shader": "Fx/Glow"})");
    dir.Write("src/lua/Main.lua", "function Main() end\n");
    dir.Write("src/package/Scenes/game.json", R"({"name": "game", "roots": []})");
    dir.Write("src/package/StreamingAssets/Data/app.txt", "UPDATE_URL=http://127.0.0.1/\n");
}

// Returns the packer's exit code. The error stream is captured and handed over only if the caller
// passes a string for it.
int Pack(const std::string& src, const std::string& out, std::string* err = nullptr,
         const std::string& version = "7", const std::string& platform = "android") {
    tools::PackOptions o{src, out, version, platform};
    std::ostringstream so, se;
    int rc = tools::RunPack(o, so, se);
    if (err) *err = se.str();
    return rc;
}

// Maps each file's path, relative to root and with forward slashes, to its full bytes. Folders are
// left out, so an empty one makes no difference when two trees are compared.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[fs::relative(e.path(), root).generic_string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return files;
}
}  // namespace

TEST(Packer, APackedTreeLoadsBackAssetForAsset) {
    AssetWorld w;
    WriteSources(w.world.dir());
    std::string err;
    // The output folder is the data path that TestWorld has set, which is what lets the registry
    // load the result below.
    ASSERT_EQ(Pack(w.world.dir().str() + "/src", w.world.dir().str() + "/package", &err), 0) << err;
    auto files = Tree(w.world.dir().path() / "package");
    EXPECT_EQ(files.at("StreamingAssets/resver.txt"), "RESOURCE_VERSION=7\n");
    EXPECT_EQ(files.at("Scenes/game.json"), R"({"name": "game", "roots": []})");
    EXPECT_NE(files.at("StreamingAssets/Lua/Main.lua"), "function Main() end\n") << "scripts are scrambled";
    // Rows carry the key, the source path, the bundle and the asset name. The sprite's row names
    // the PNG; Coin.sprite only supplies settings and gets no row.
    EXPECT_EQ(files.at("StreamingAssets/Data/resmap_prefab.txt"),
              "key\tpath\tbundle\tasset\nShop\tbundles/ui/shop/Shop.prefab\tui/shop\tShop\n"
              "Shop_FA\tbundles/ui/shop/Shop_FA.prefab\tui/shop\tShop_FA\n");
    EXPECT_EQ(files.at("StreamingAssets/Data/resmap_sprite.txt"),
              "key\tpath\tbundle\tasset\nCoin\tbundles/common/Coin.png\tcommon\tCoin\n");

    // The file list names every installed file with its digest and size, sorted.
    std::istringstream list(files.at("StreamingAssets/android_files.txt"));
    std::vector<std::string> paths;
    for (std::string line; std::getline(list, line);) {
        // A line is path, digest and size with bars between, as in resver.txt|digest|19 for the 19
        // bytes of RESOURCE_VERSION=7 and its line break. The first and last bar delimit the
        // digest.
        const size_t a = line.find('|'), b = line.rfind('|');
        const std::string path = line.substr(0, a);
        paths.push_back(path);
        // A listed path that was not written makes at() throw, which fails the test.
        const std::string& bytes = files.at("StreamingAssets/" + path);
        EXPECT_EQ(line.substr(a + 1, b - a - 1), game::Utils::md5(bytes)) << path;
        EXPECT_EQ(line.substr(b + 1), std::to_string(bytes.size())) << path;
    }
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    size_t installed = 0;
    // Adds 1 for each path that starts with StreamingAssets/, so Scenes/game.json is not counted.
    // The list cannot contain its own digest, hence the one file less.
    for (const auto& [path, bytes] : files) installed += path.rfind("StreamingAssets/", 0) == 0;
    EXPECT_EQ(paths.size(), installed - 1) << "all but the list itself";

    // The registry reads what the packer wrote.
    ASSERT_TRUE(w.Ready());
    // The names come back in the order bundles.txt declares them, not sorted.
    EXPECT_EQ(*game::ResourceManager::AssetBundleNameList(),
              (std::vector<std::string>{"common", "ui/shop", "fx/hero.hd"}));
    EXPECT_EQ(game::ResourceManager::Manifest()->GetAllAssetBundlesWithVariant(),
              (std::vector<std::string>{"fx/hero.hd"}));
    engine::GameObject* shop = game::ResourceManager::LoadPrefab("Shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->transform()->GetChild(0)->name(), "Icon");
    // The 10 comes from Coin.sprite and the height of 3 from the PNG header, so both source files
    // must have reached the bundle.
    EXPECT_EQ(game::ResourceManager::LoadSprite("Coin")->pixelsPerUnit, 10);
    EXPECT_EQ(game::ResourceManager::LoadSprite("Coin")->texture->height, 3);
    // The key is the path inside the bundle without its extension, subfolder included.
    EXPECT_EQ(game::ResourceManager::LoadFile("texts/Notes")->text(), "notes");
    EXPECT_EQ(game::ResourceManager::LoadMaterial("Glow")->shader, "Fx/Glow");
    EXPECT_FALSE(w.Logged("Template")) << "no warnings";
}

TEST(Packer, TheSameSourcesGiveTheSameBytes) {
    testing_support::TempDir dir;
    WriteSources(dir);
    ASSERT_EQ(Pack(dir.str() + "/src", dir.str() + "/one"), 0);
    // Other file dates and another listing order must not matter.
    fs::last_write_time(dir.path() / "src/bundles/common/Coin.png",
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    ASSERT_EQ(Pack(dir.str() + "/src", dir.str() + "/two"), 0);
    // Keys are relative to each root, so the differing output names one and two do not affect the
    // comparison.
    EXPECT_EQ(Tree(dir.path() / "one"), Tree(dir.path() / "two"));
}

TEST(Packer, BadInputIsRefusedWithTheFileAndLine) {
    struct Case {
        std::string name;
        std::function<void(const testing_support::TempDir&)> spoil;
        std::string message;  // "@" stands for the source folder
    };
    // Each case spoils the valid tree in one way. Messages give a line number where the fault can
    // be tied to one, and the file alone otherwise. Assets are named without extension, which is
    // why Coin.txt collides with Coin.png.
    const std::vector<Case> cases = {
        {"missing asset",
         [](auto& d) {
             d.Write("src/bundles/ui/shop/Shop.prefab",
                     "{\"name\": \"Shop\",\n \"x\": {\"asset\": \"common:Gold\"}}");
         },
         "@/bundles/ui/shop/Shop.prefab:2: asset common:Gold is referenced but missing"},
        {"asset of a bundle not depended on",
         [](auto& d) {
             // Glow does exist in fx/hero.hd; the fault is only that ui/shop lists common and
             // nothing else.
             d.Write("src/bundles/ui/shop/Shop.prefab", "{\"x\": {\"asset\": \"fx/hero.hd:Glow\"}}");
         },
         "@/bundles/ui/shop/Shop.prefab:1: asset fx/hero.hd:Glow is in bundle fx/hero.hd, which ui/shop does "
         "not depend on"},
        {"cycle",
         [](auto& d) {
             d.Write("src/bundles.txt", "common: fx/hero.hd\nui/shop: common\nfx/hero.hd: ui/shop\n");
         },
         "@/bundles.txt:2: dependency cycle: common -> fx/hero.hd -> ui/shop -> common"},  // the line closing
                                                                                           // it
        {"two assets of one name", [](auto& d) { d.Write("src/bundles/common/Coin.txt", "x"); },
         "@/bundles/common/Coin.txt: two assets named Coin in bundle common (also "
         "@/bundles/common/Coin.png)"},
        {"undeclared dependency",
         [](auto& d) { d.Write("src/bundles.txt", "common\nui/shop: common gold\nfx/hero.hd\n"); },
         "@/bundles.txt:2: ui/shop depends on gold, which is not declared"},
        {"declared twice",
         [](auto& d) { d.Write("src/bundles.txt", "common\nui/shop: common\nfx/hero.hd\ncommon\n"); },
         "@/bundles.txt:4: bundle common is declared twice (first on line 1)"},
        {"upper case name", [](auto& d) { d.Write("src/bundles.txt", "Common\n"); },
         "@/bundles.txt:1: bundle name 'Common' may hold only lower-case letters"},
        {"no folder",
         [](auto& d) { d.Write("src/bundles.txt", "common\nui/shop: common\nfx/hero.hd\nempty\n"); },
         "@/bundles.txt:4: bundle empty has no folder bundles/empty"},
        {"stray file", [](auto& d) { d.Write("src/bundles/stray/X.txt", "x"); },
         "@/bundles/stray/X.txt: belongs to no declared bundle"},
        {"backslash", [](auto& d) { d.Write("src/bundles/common/a\\b.txt", "x"); },
         "@/bundles/common/a\\b.txt: asset names may not hold \"..\" or backslashes"},
        {"damaged material", [](auto& d) { d.Write("src/bundles/fx/hero.hd/Glow.mat", R"({"shader": 5})"); },
         "@/bundles/fx/hero.hd/Glow.mat: material: \"shader\" is not a string"},
        {"damaged sprite settings",
         [](auto& d) { d.Write("src/bundles/common/Coin.sprite", R"({"pivot": ["a", 1]})"); },
         "@/bundles/common/Coin.sprite: sprite settings: \"pivot\" is not a list of two numbers"},
        {"picture that is no PNG", [](auto& d) { d.Write("src/bundles/common/Coin.png", "GIF89a"); },
         "@/bundles/common/Coin.png: not a PNG picture"},
        {"template not JSON", [](auto& d) { d.Write("src/bundles/ui/shop/Shop.prefab", "{\n\"name\": \n"); },
         "@/bundles/ui/shop/Shop.prefab:3: not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's damage out of the next.
        testing_support::TempDir dir;
        WriteSources(dir);
        c.spoil(dir);
        std::string err;
        EXPECT_EQ(Pack(dir.str() + "/src", dir.str() + "/out", &err), 1);
        std::string message = c.message;
        // Loops because a message can hold more than one @, as the one about two assets of one
        // name does.
        for (size_t at; (at = message.find('@')) != std::string::npos;)
            message.replace(at, 1, dir.str() + "/src");
        // Searches for a part of the output, so the packer may print more before or after the
        // expected message.
        EXPECT_NE(err.find("pack: " + message), std::string::npos) << err;
        // The output folder must not even be created, so a packer change has to keep all these
        // checks ahead of the first write.
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing is written";
    }
}

TEST(Packer, TheCommandLineNeedsFoldersAVersionAndAKnownPlatform) {
    // A missing version and a malformed one give the same message, while --version as the last
    // argument gets its own because no value follows it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a", "b"}, "--version must be a decimal number"},
        {{"a", "b", "--version", "x1"}, "--version must be a decimal number"},
        {{"a", "--version", "3"}, "give the source folder and the output folder"},
        {{"a", "b", "--version", "3", "--platform", "dos"}, "unknown platform dos"},
        {{"a", "b", "--version", "3", "--fast"}, "unknown option --fast"},
        {{"a", "b", "--version"}, "--version needs a value"},
    };
    for (const auto& [args, message] : cases) {
        tools::PackOptions o;
        std::string error;
        EXPECT_FALSE(tools::ParsePackArgs(args, o, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    tools::PackOptions o;
    std::string error;
    // Here --platform precedes --version, the reverse of the cases above, so option order must not
    // matter.
    ASSERT_TRUE(tools::ParsePackArgs({"src", "out", "--platform", "ios", "--version", "12"}, o, error));
    EXPECT_EQ(o.version, "12");
    EXPECT_EQ(tools::FileListName(o.platform), "ios_files.txt");
    // The list name does not always repeat the platform: linux shares the windows list.
    EXPECT_EQ(tools::FileListName("linux"), "windows_files.txt");
}
