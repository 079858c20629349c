// The resource packer refuses animation data the client could not play, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tools/pack/Packer.h"

namespace fs = std::filesystem;

namespace {
// Writes a small source tree that packs as it stands, with one file for each kind of animation
// data: a clip, a controller and an armature. Tests for failure call this first and then overwrite
// one of the three.
void WriteSources(const testing_support::TempDir& dir) {
    dir.Write("src/bundles.txt", "hero\n");
    dir.Write("src/bundles/hero/hero_IDLE_0.anim",
              R"({"length": 0.5, "loop": true, "curves": [
                  {"path": "Sprite", "type": "Transform", "property": "localPosition.y", "keys": [[0, 0], [0.5, 1]]}],
                  "events": [{"time": 0.5, "function": "OnAttack"}]})");
    dir.Write("src/bundles/hero/Hero.controller",
              R"({"parameters": [{"name": "Direction", "type": "Int"}],
                  "states": [{"name": "Idle", "clip": "IDLE_0"}]})");
    dir.Write("src/bundles/hero/loading.armature", R"({"bones": [{"name": "root"}]})");
    dir.Write("src/lua/Main.lua", "function Main() end\n");
    dir.Write("src/package/Scenes/game.json", R"({"name": "game", "roots": []})");
}

// Runs the packer in this process, from src to out under the temporary folder. err receives what
// went to the error stream, also on success; ordinary output is dropped.
int Pack(const testing_support::TempDir& dir, std::string& err) {
    tools::PackOptions o{dir.str() + "/src", dir.str() + "/out", "1", "linux"};
    std::ostringstream so, se;
    const int rc = tools::RunPack(o, so, se);
    err = se.str();
    return rc;
}

TEST(PackAnimationTest, PlayableDataPacks) {
    testing_support::TempDir dir;
    WriteSources(dir);
    std::string err;
    EXPECT_EQ(Pack(dir, err), 0) << err;
    EXPECT_TRUE(fs::exists(dir.path() / "out/StreamingAssets/hero"));
}

TEST(PackAnimationTest, BrokenClipsControllersAndArmaturesFailThePack) {
    // The message must name the file and the exact place of the fault. In the first case key 0 is
    // a text, which fixes the curve's kind, so the number in key 1 is the one reported.
    struct Case {
        const char* file;
        const char* content;
        const char* message;
    } cases[] = {
        {"hero_IDLE_0.anim",
         R"({"curves": [{"type": "Transform", "property": "localPosition.x", "keys": [[0, "a"], [1, 2]]}]})",
         "hero_IDLE_0.anim: not an animation clip: curve 0: key 1 has a value of another kind"},
        {"hero_IDLE_0.anim", "{", "hero_IDLE_0.anim: not an animation clip: not valid JSON"},
        {"Hero.controller",
         R"({"states": [{"name": "Idle", "transitions": [{"to": "Walk", "exitTime": 1}]}]})",
         "Hero.controller: not an animator controller: state 'Idle' transition 0: no state 'Walk'"},
        {"loading.armature", R"({"bones": [{"name": "arm", "parent": "body"}]})",
         "loading.armature: not an armature: bone 'arm': parent 'body' is not declared before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder for each case, so that no broken file or output carries over to the next.
        testing_support::TempDir dir;
        WriteSources(dir);
        // Comes after WriteSources so that it replaces the good file, leaving a single fault in
        // the tree.
        dir.Write(std::string("src/bundles/hero/") + c.file, c.content);
        std::string err;
        EXPECT_EQ(Pack(dir, err), 1);
        EXPECT_NE(err.find("pack: " + dir.str() + "/src/bundles/hero/" + c.message), std::string::npos)
            << err;
        // Not even the output folder may exist after a failed pack.
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing is written";
    }
}
}  // namespace
