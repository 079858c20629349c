// Utils and StringUtil as the scripts see them, through the real runtime and bindings.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/scene/GameObject.h"
#include "src/common/Const.h"
#include "tests/support/BoundScripts.h"
#include "tests/support/TestWorld.h"

namespace {
// BoundScripts owns the world, the runtime and the error list; the other members are references
// into it and must be declared after it. The destructor body runs before the members go, so the
// preferences are closed while the world is still there.
class UtilsScript : public ::testing::Test {
protected:
    ~UtilsScript() override {
        engine::PlayerPrefs::Close();
        game::Const::Reset();
    }
    // A failing Lua assert raises an error that ends the chunk and makes Run return false. Asserts
    // after the failing one do not run, so one failure can hide others.
    void Ok(const std::string& code) { EXPECT_TRUE(scripts.Run(code)); }

    testing_support::BoundScripts scripts;
    testing_support::TestWorld& world = scripts.world;
    engine::lua::LuaRuntime& rt = scripts.rt;
    std::vector<std::string>& errors = scripts.errors;
};
}  // namespace

// Random picks its kind from the arguments: integers give an integer below the upper end, floats
// give a float that may reach it. Text as an argument is an error.
TEST_F(UtilsScript, ConversionsAndRandomKinds) {
    // Exceptions thrown by the conversions arrive as Lua errors that pcall can catch, with the
    // message kept. 9007199254740993 is 2^53 + 1, which a double cannot hold, so Long must keep it
    // an integer all the way from the text to the script.
    Ok(R"(
        assert(Utils.Int(2.5) == 2 and Utils.Int(3.5) == 4 and Utils.Int("12") == 12)
        assert(math.type(Utils.Int(7.0)) == "integer")
        local ok, err = pcall(Utils.Int, "1.5")
        assert(not ok and tostring(err):find("is not a number"), err)
        assert(not pcall(Utils.Int, 3e9))
        assert(Utils.Long("9007199254740993") == 9007199254740993)
        assert(math.abs(Utils.Float(0.125) - 0.12) < 1e-6 and math.abs(Utils.Float(2.345) - 2.35) < 1e-6)
        assert(Utils.LongDivide(7, 2) == 3.5 and Utils.LongCompare(3, 2))
        for i = 1, 200 do
            local n = Utils.Random(1, 4)
            assert(math.type(n) == "integer" and n >= 1 and n < 4, n)
            local f = Utils.Random(0.5, 1.5)
            assert(math.type(f) == "float" and f >= 0.5 and f <= 1.5, f)
        end
        assert(not pcall(Utils.Random, "a", 2))
        assert(Utils.IsNumeric("42") and not Utils.IsNumeric("") and not Utils.IsNumeric(nil))
        assert(Utils.IsNumber("") and not Utils.IsNumber("4a"))
        assert(Utils.byteAndOp(0xF0, 0x3C) == 0x30 and Utils.IntAndOp(6, 3) == 2)
    )");
}

// Arrays returned to scripts keep their own manner: they count from 0 and have Length, unlike Lua
// tables. ByteToString takes such an array or a plain Lua table of byte values.
TEST_F(UtilsScript, TextsAndTrailingFormatArguments) {
    // In Lua 10 / 2 is the float 5.0 and 2.0 ^ 8 is 256.0, so the D and X formats must accept
    // floats with a whole value: "05" and hexadecimal "100". 2.5 has none, and its placeholder
    // stays as written. IsEmojiCharacter takes either a UTF-16 unit as a number or a text. 90061
    // seconds are a day, an hour, a minute and a second, and the second is dropped once days are
    // shown.
    Ok(R"(
        assert(Utils.StringFormat("plain") == "plain")
        assert(Utils.StringFormat("{0}-{1}-{2}", 1, "a", true) == "1-a-True")
        assert(Utils.StringFormat("{0:D2}:{1:D2}", 5, 7) == "05:07")
        assert(Utils.StringFormat("{0:D2}|{1:X}", 10 / 2, 2.0 ^ 8) == "05|100", "integral floats take D and X")
        assert(Utils.StringFormat("{0:D2}", 2.5) == "{0:D2}")
        assert(Utils.StringFormat("{0}", 0.1 + 0.2) == "0.3")
        assert(Utils.StringFormat("{0}+{1}", {4, 5}) == "4+5", "a table is the argument list")
        local many = Utils.StringFormat("{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}{10}{11}{12}{13}{14}{15}",
            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, "a", "b", "c", "d", "e", "f")
        assert(many == "0123456789abcdef", many)
        assert(Utils.Uid("s1_1002_588") == "588")
        assert(Utils.Decode(Utils.Encode("héllo")) == "héllo")
        local parts = Utils.String2Array("ab")
        assert(parts.Length == 2 and parts[0] == "a" and parts[1] == "b")
        assert(Utils.StringReplace("a-b-c", "-", "+") == "a+b+c")
        assert(Utils.IsEmail("a@b.com") and not Utils.IsEmail("a@b"))
        assert(Utils.IsEmojiCharacter(0xD83D) and Utils.IsEmojiCharacter("😀"))
        assert(not Utils.IsEmojiCharacter("a") and not Utils.IsEmojiCharacter(65))
        assert(Utils.GetTimeFormat(90061) == "1d 1h 1m")
        local bytes = StringUtil.StringToByte("hé")
        assert(bytes.Length == 3 and bytes[0] == 104)
        assert(StringUtil.ByteToString(bytes) == "hé")
        assert(StringUtil.ByteToString({104, 105}) == "hi")
        assert(StringUtil.ConvertToUtf8("a\xFF") == "a\u{FFFD}")
        assert(StringUtil.New() ~= nil)
    )");
}

TEST_F(UtilsScript, FactsPreferencesFilesAndScene) {
    // These statics are read while the script runs, so they are set before it. The fixture's
    // destructor resets Const afterwards.
    game::Const::AppPrefix = "x_";
    game::Const::userid = "42";
    engine::Application::internetReachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    // Scripts see the enum as a number; Android reads as 11.
    engine::Application::platform = engine::RuntimePlatform::Android;
    engine::Application::systemLanguage = "Arabic";
    engine::SystemInfo::deviceModel = "Phone 7";
    engine::GameObject* root = engine::GameObject::Create("root");
    engine::GameObject::Create("kid")->transform()->SetParent(root->transform(), false);
    // PushObject leaves the object on the Lua stack, and lua_setglobal pops it and names it, which
    // leaves the stack balanced.
    engine::lua::PushObject(rt.state(), root);
    lua_setglobal(rt.state(), "root");
    // The path is pasted into a single-quoted Lua literal, so it must not contain quotes or
    // backslashes.
    rt.DoString("dir = '" + world.dir().str() + "'");
    // The script counts the files directly inside this folder and expects one, so a second file
    // written here would break it.
    world.dir().Write("f.txt", "text");
    // Facts such as NetAvailable, platform and isLogin are read as fields, while GetTime and the
    // rest are called. A missing file text or object arrives as nil. Peer(kid, "kid") goes up to
    // root and down again, and the result must compare equal to kid. TrackLog and TrackOver merely
    // have to run without an error.
    Ok(R"(
        assert(Utils.NetAvailable and not Utils.IsWifi)
        assert(Utils.platform == 11 and Utils.isMobilePlatform)
        assert(Utils.systemLanguage == "Arabic" and Utils.deviceModel == "Phone 7")
        assert(not Utils.isLogin and not Utils.isMain and not Utils.isFight)
        assert(math.type(Utils.GetTime()) == "integer")
        Utils.SetInt("music", 3)
        assert(Utils.GetKey("music") == "x_42_music" and Utils.GetInt("music") == 3 and Utils.HasKey("music"))
        Utils.RemoveData("music")
        assert(not Utils.HasKey("music"))
        assert(Utils.GetFileText(dir .. "/f.txt") == "text")
        assert(Utils.GetFileText(dir .. "/none.txt") == nil)
        assert(Utils.FileSize(dir .. "/none.txt") == -1 and Utils.FileSize(dir .. "/f.txt") == 4)
        assert(Utils.Exists(dir) and Utils.GetFilesNum(dir) == 1 and Utils.GetFiles(dir)[0] == dir .. "/f.txt")
        local kid = Utils.Child(root, "kid")
        assert(kid ~= nil and kid.name == "kid")
        assert(Utils.Peer(kid, "kid") == kid)
        assert(Utils.Child(root, "none") == nil and Utils.Peer(root, "kid") == nil)
        Utils.ChangeLayer(root, 5)
        assert(kid.layer == 5)
        Utils.TrackLog()
        Utils.TrackOver()
    )");
}
