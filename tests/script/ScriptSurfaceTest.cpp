// The classes of the built subsystems as the scripts see them: every listed member is in the
// registry with its access, and the members that were missing are reached from real scripts
// in the script host's own runtime.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/lua/LuaApiReference.h"
#include "engine/lua/LuaBindings.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "src/script/LuaManager.h"
#include "src/common/Const.h"
#include "src/startup/TimerManager.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TableUtil.h"
#include "src/text/Localization.h"
#include "tests/support/TestWorld.h"

using namespace game;

namespace {
// What the scripts must find, class by class: operations, writable values, read-only values.
struct Listed {
    // Serves both as the key in the registry and as the name of the global table in Lua, so the
    // two must agree letter for letter.
    const char* cls;
    // Operations are looked up as methods, the other two lists as fields. A field belongs in
    // exactly one of them, because the access checks are opposites.
    std::vector<const char*> operations, readWrite, readOnly;
};
// Two tests walk this table, so a new entry is checked in the registry and, for operations and
// static fields, from Lua as well. The spelling has to be the one the scripts use, since lookups
// take the names as written here.
const Listed kListed[] = {
    {"ByteBuffer",
     {"Close",
      "WriteSByte",
      "WriteByte",
      "WriteInt",
      "WriteUInt",
      "WriteShort",
      "WriteUShort",
      "WriteLong",
      "WriteFloat",
      "WriteDouble",
      "WriteString",
      "WriteStringWithLength",
      "WriteBytes",
      "WriteBytesWithLength",
      "ReadByte",
      "ReadSByte",
      "ReadInt",
      "ReadUInt",
      "ReadShort",
      "ReadUShort",
      "ReadLong",
      "ReadFloat",
      "ReadDouble",
      "ReadString",
      "ReadStringWithLen",
      "ReadBytes",
      "ReadBytesWithLen",
      "ToBytes",
      "Flush",
      "Len"},
     {},
     {}},
    {"Const",
     {},
     {"DebugMode",
      "TimerInterval",
      "GameFrameRate",
      "luaScripts",
      "LuaStop",
      "AppName",
      "AppPrefix",
      "AssetDirname",
      "SelectSocketAddress",
      "SocketPort",
      "SocketAddress",
      "RecvKey",
      "SendKey",
      "NetStatus",
      "fcmInit",
      "platid",
      "userid",
      "serverid",
      "servername",
      "actorid",
      "trackover",
      "quality",
      "sdk_isinit",
      "sdk_isEnterUserCenter",
      "sdk_isEnterBBS",
      "sdk_isExitGame",
      "sdk_isLogout",
      "sdk_isSwitchAccount",
      "sdk_isShareSdk",
      "sdk_sysType",
      "sdk_fbuid",
      "sdk_gpuid",
      "sdk_puid",
      "sdk_uid",
      "sdk_sign",
      "sdk_timestamp",
      "sdk_channelId",
      "sdk_channelLable",
      "sdk_isnewuser",
      "sdk_email",
      "sdk_token",
      "sdk_isverify",
      "ResourceMode"},
     {}},
    {"DeviceHelper",
     {"loadInnerApp", "getCountry", "getLanguage", "GetDeviceDesc"},
     {},
     {"AndroidPackageName"}},
    {"FileUtil", {"GetDataFromFile", "GetDataFromWWW", "WriteFile", "IsFileExist", "CopyDir"}, {}, {}},
    {"GameManager",
     {"Initialize", "GameInvoke", "GameInvoke_Stop", "LuaStartCoroutine", "UploadFile",
      "setDesignContentScale", "LatMessage"},
     {"instance", "isPause", "isFocus", "isInBackground", "delayExecute", "luaCoroutineFunc"},
     {}},
    {"Global", {"AddValue", "GetValue", "RemoveValue", "ClearShareVars"}, {"ShareVars"}, {}},
    {"IniUtil",
     {"OpenFromData", "OpenFromTXT", "OpenFromStreamingAssets", "OpenFromMemory", "Clear", "WriteValue",
      "ReadValue", "SetGlobal"},
     {},
     {}},
    {"Localization",
     {"init", "destroy", "countryID", "countryCode", "countryName", "countryFlag", "countryMoney",
      "languageCustomID", "languageCode", "languageName", "languageDirectory", "translationCode", "text",
      "text_item", "text_quest"},
     {"currentCountry", "currentLanguage", "countryCodeTable", "countryIdTable", "languageCodeTable",
      "languageIdTable", "bInited"},
     {}},
    {"LogUtil", {"Create", "Close", "WriteGame", "WriteNet", "MarkStart", "MarkEnd"}, {}, {}},
    {"LuaDelegateSelf", {"Execute"}, {"execute", "param"}, {}},
    {"LuaHelper", {"GetType", "OnCallLuaFunc", "OnJsonCallFunc"}, {}, {}},
    {"NativeNotificationManager",
     {"SendNotification", "CancelPendingNotificationItem", "CancelPendingNotificationAll", "Message",
      "Clean"},
     {"instance", "manager"},
     {"ChannelId"}},
    {"NetworkManager",
     {"AddEvent", "SendConnect", "Logout", "SendMessage", "SendNetKey", "HttpGet"},
     {"instance"},
     {}},
    {"ObjectPoolManager", {"CreatePool", "GetPool", "Get", "Release"}, {}, {}},
    {"ResourceManager",
     {"InitResMap",
      "Initialize",
      "ReloadInitialize",
      "LoadAB_NoDependencies",
      "LoadAssetBundle",
      "LoadAllAssetBundle",
      "GetLoadedAssetBundle",
      "Load",
      "UnloadAssetBundle",
      "UnloadAssetBundleImmediately",
      "LoadSprite",
      "LoadPrefab",
      "LoadMaterial",
      "LoadAudioClip",
      "LoadFile",
      "LoadObject",
      "LoadArmatureImage",
      "LoadCharactorAnime",
      "UnloadSprite",
      "UnloadPrefab",
      "UnloadObject",
      "LoadSpriteAsyn",
      "LoadPrefabAsyn",
      "dump"},
     {"instance", "m_AssetBundleNameList", "m_AssetBundleManifest", "m_Dependencies"},
     {}},
    {"ScenceManager", {"Change"}, {"instance"}, {"cityScence", "worldMapScence"}},
    {"ShareData",
     {"AddValue", "GetValue", "RemoveValue", "SetInt", "ClearShareVars"},
     {"intValue", "floatValue", "boolValue", "stringValue", "_vars"},
     {}},
    {"StringUtil", {"ByteToString", "StringToByte", "ConvertToUtf8"}, {}, {}},
    {"TableUtil",
     {"OpenFromAB", "OpenFromData", "OpenFromTXT", "OpenFromMemory", "GetValue", "GetColumn", "GetRecordsNum",
      "GetFieldsNum"},
     {},
     {}},
    {"TimerManager",
     {"StartTimer", "StopTimer", "AddTimerEvent", "RemoveTimerEvent", "StopTimerEvent", "ResumeTimerEvent"},
     {"Interval"},
     {}},
    {"TimerInfo", {}, {"tick", "stop", "delete", "target", "className"}, {}},
    {"UIManager", {}, {"instance"}, {}},
    {"AudioManager", {}, {"instance"}, {}},
    {"VoiceManager", {}, {"instance"}, {}},
    {"SocketClient", {}, {"instance"}, {}},
    // The UI, audio and market members of Utils come with their subsystems.
    {"Utils",
     {"Int",
      "Float",
      "Long",
      "LongDivide",
      "LongCompare",
      "Random",
      "Uid",
      "GetTime",
      "Child",
      "Peer",
      "Vibrate",
      "Encode",
      "Decode",
      "IsNumeric",
      "HashToMD5Hex",
      "md5",
      "md5file",
      "CompressFile",
      "DecompressFile",
      "Compress",
      "String2Array",
      "Decompress",
      "ClearChild",
      "GetKey",
      "GetInt",
      "HasKey",
      "SetInt",
      "GetString",
      "SetString",
      "RemoveData",
      "ClearMemory",
      "IsNumber",
      "GetFileText",
      "Exists",
      "CreateDirectory",
      "Log",
      "LogWarning",
      "LogError",
      "LoadAsset",
      "AddComponent",
      "byteAndOp",
      "IntAndOp",
      "IsEmojiCharacter",
      "GetTimeFormat",
      "GetMillisecond",
      "StringFormat",
      "GetFiles",
      "GetFilesNum",
      "FileTimeString",
      "FileTimeInt",
      "FileSize",
      "ChangeLayer",
      "ExcuteLuaFunction",
      "MaskWordInit",
      "MaskWordProcess",
      "MaskWordCheck",
      "TrackLog",
      "TrackOver",
      "MemSize",
      "StringReplace",
      "IsEmail",
      "get_sflag",
      "get_int_sflag",
      "set_int_sflag"},
     {},
     {"NetAvailable", "IsWifi", "isLogin", "isMain", "isFight", "platform", "isMobilePlatform",
      "operatingSystem", "deviceUniqueIdentifier", "deviceModel", "systemLanguage"}},
};

// Classes the scripts may construct.
const char* const kConstructible[] = {"ByteBuffer", "Const",     "IniUtil",
                                      "StringUtil", "TableUtil", "TimerInfo"};

// Opens in binary mode so that the "\r\n" line ends checked below arrive unchanged on every
// platform. A file that cannot be opened gives an empty string, and the search in it then fails
// with the missing line shown.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unlike a host made on demand, this one is there before each test body begins, so tests can use
// host directly. The world member is built before SetUp and destroyed after TearDown, and the log
// is open in between.
class ScriptSurface : public ::testing::Test {
protected:
    void SetUp() override {
        LogUtil::Create(PathUtil::LogPath());
        host = engine::GameObject::Create("GameManager")->AddComponent<LuaManager>();
    }
    // Const, Localization and TextAssetSource are static and would carry over into the next test.
    // Scripts here write Const.userid and the language tables, and the installed text source
    // refers to a local variable of its test, so it must not be called once that test has ended.
    void TearDown() override {
        LogUtil::Close();
        Const::Reset();
        Localization::destroy();
        TableUtil::TextAssetSource = nullptr;
    }
    // Runs a chunk in the host's runtime; false when it failed (the report is printed).
    bool Run(const std::string& code) {
        // Remembers how many texts the console holds, so a failing chunk prints the lines it added
        // and not those of earlier chunks.
        const size_t before = world.console().Texts().size();
        bool ok = host->lua->DoString(code, "=test");
        auto texts = world.console().Texts();
        for (size_t i = before; !ok && i < texts.size(); ++i) std::cerr << "script: " << texts[i] << "\n";
        return ok;
    }
    bool Logged(const std::string& text) { return world.console().Contains(text); }

    testing_support::TestWorld world;
    // A plain pointer to the component; the game object made in SetUp is what carries it. It must
    // not be used after that object is destroyed, which no test of this fixture does.
    LuaManager* host = nullptr;
};
}  // namespace

// Needs the registry alone, so it runs without the fixture, a world or a Lua runtime. A missing
// class or field ends the test at once because the next line would dereference it, while missing
// operations are collected and all reported.
TEST(ScriptSurfaceList, EveryListedMemberIsRegisteredWithItsAccess) {
    const engine::Registry& r = engine::Registry::Get();
    for (const Listed& l : kListed) {
        const engine::ClassInfo* c = r.Find(l.cls);
        ASSERT_NE(c, nullptr) << l.cls;
        for (const char* op : l.operations) EXPECT_NE(c->FindMethod(op), nullptr) << l.cls << "." << op;
        for (const char* f : l.readWrite) {
            const engine::FieldInfo* info = c->FindField(f);
            ASSERT_NE(info, nullptr) << l.cls << "." << f;
            // Writable takes both a setter and a cleared readOnly flag. The read-only check below
            // is the exact opposite: the flag or a missing setter is enough.
            EXPECT_TRUE(info->set && !info->readOnly) << l.cls << "." << f << " should be writable";
        }
        for (const char* f : l.readOnly) {
            const engine::FieldInfo* info = c->FindField(f);
            ASSERT_NE(info, nullptr) << l.cls << "." << f;
            EXPECT_TRUE(info->readOnly || !info->set) << l.cls << "." << f << " should be read-only";
        }
    }
}

TEST_F(ScriptSurface, ListedNamesAreReachableFromTheClassTables) {
    // Operations and static values through the class table; instance values need an object,
    // which the registry check above covers.
    lua_State* L = host->lua->state();
    for (const Listed& l : kListed) {
        const engine::ClassInfo* c = engine::Registry::Get().Find(l.cls);
        // The chunk is put together from the name, for example "assert(type(Const) == 'table')".
        // If the table itself is missing, asking for its members would say nothing new, so the
        // test stops here.
        ASSERT_TRUE(Run(std::string("assert(type(") + l.cls + ") == 'table')")) << l.cls;
        for (const char* op : l.operations)
            EXPECT_TRUE(Run(std::string("assert(") + l.cls + "." + op + " ~= nil)")) << l.cls << "." << op;
        for (const auto* list : {&l.readWrite, &l.readOnly})
            for (const char* f : *list)
                if (c->FindField(f)->isStatic) {
                    // Reads the value without judging it: a static such as instance may well be
                    // nil at this point. Success means that the access raised no error.
                    EXPECT_TRUE(Run(std::string("local _ = ") + l.cls + "." + f)) << l.cls << "." << f;
                }
    }
    // Called without arguments, so each of these classes has to offer an empty constructor,
    // whatever other forms it accepts.
    for (const char* cls : kConstructible)
        EXPECT_TRUE(Run(std::string("assert(") + cls + ".New() ~= nil)")) << cls;
    // Cuts the main stack back to the reserved slots, which must stay in place for later calls
    // from native code.
    lua_settop(L, engine::lua::LuaRuntime::kBaseTop);
}

TEST_F(ScriptSurface, LogWritesWithAFormatAndArguments) {
    // The flag net chooses which of the two log files is searched, and with it whether the console
    // is checked too.
    struct Case {
        const char* call;
        const char* line;
        bool net;
    };
    // The formats follow the .NET style: {0:D3} pads 7 to "007" and true is written "True". A lone
    // message keeps its braces, so "plain {0}" must come out as it went in. The last case passes
    // sixteen arguments, 0 to 9 and a to f, and each must land in its own place, the two-digit
    // ones {10} to {15} included.
    const Case cases[] = {
        {"LogUtil.WriteGame('plain {0}')", "plain {0}", false},  // a message alone is not a format
        {"LogUtil.WriteGame('hp {0}/{1}', 5, 9)", "hp 5/9", false},
        {"LogUtil.WriteGame('{0:D3}-{1}-{2}', 7, 'x', true)", "007-x-True", false},
        {"LogUtil.WriteGame('{0}+{1}', {4, 5})", "4+5", false},  // one table is the argument list
        {"LogUtil.WriteNet('send {0} bytes', 12)", "send 12 bytes", true},
        {"LogUtil.WriteNet('{0}{1}{2}{3}{4}{5}{6}{7}{8}{9}{10}{11}{12}{13}{14}{15}', 0, 1, 2, 3, 4, 5, 6, 7, "
         "8, 9, "
         "'a', 'b', 'c', 'd', 'e', 'f')",
         "0123456789abcdef", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.call)) << c.call;
        // The log is still open at this point, as it is closed in TearDown. The line therefore has
        // to be in the file by the time the call returns, not at some later flush.
        const std::string log = ReadAll(c.net ? LogUtil::NetPath() : LogUtil::GamePath());
        // The bracket ends the prefix of the log line and "\r\n" ends the line, so the text
        // between them must match completely, with nothing before or after it.
        EXPECT_NE(log.find(std::string("]") + c.line + "\r\n"), std::string::npos) << c.call << "\n" << log;
        if (!c.net) {
            EXPECT_TRUE(Logged(c.line)) << "echoed to the console: " << c.call;
        }
    }
}

TEST_F(ScriptSurface, OnCallLuaFuncHandsOnTheBytesAndWritesTheirLength) {
    // The raw string leaves \0 to Lua, which makes it a zero byte: "abc\0d" has 5 bytes and must
    // not be cut off at the third. The buffer holds an int of 4 bytes and a short of 2, so its
    // length is 6, and the callback gets a buffer whose bytes can be read again from the start.
    // The last call passes no function and must still write its length, 3.
    ASSERT_TRUE(Run(R"(
        got = nil
        LuaHelper.OnCallLuaFunc("abc\0d", function(bytes) got = bytes end)
        assert(got == "abc\0d", got)
        local b = ByteBuffer.New()
        b:WriteInt(42)
        b:WriteShort(1)
        LuaHelper.OnCallLuaFunc(b, function(buffer) got = buffer end)
        assert(got:Len() == 6 and ByteBuffer.New(got:ToBytes()):ReadInt() == 42)
        LuaHelper.OnCallLuaFunc("xyz")  -- no function: only the console line
        assert(LuaHelper.GetType("Utils") == Utils and LuaHelper.GetType("") == nil)
    )"));
    EXPECT_TRUE(Logged("OnCallLuaFunc length:>>5"));
    EXPECT_TRUE(Logged("OnCallLuaFunc length:>>6"));
    EXPECT_TRUE(Logged("OnCallLuaFunc length:>>3"));
}

TEST_F(ScriptSurface, LocalizationCodeAndIdTables) {
    // The tables mirror each other: a row found by code starts with the id ("br" gives "55"), a
    // row found by id starts with the code (55 gives "br"). The other cells are the same in both.
    Localization::countryCodeTable = {{"br", {"55", "1001", "flag_br", "BRL"}},
                                      {"cn", {"86", "1002", "flag_cn", "CNY"}}};
    Localization::countryIdTable = {{55, {"br", "1001", "flag_br", "BRL"}}};
    Localization::languageCodeTable = {{"pt", {"7", "2001", "pt", "pt-BR"}}};
    Localization::languageIdTable = {{7, {"pt", "2001", "pt", "pt-BR"}}};
    // Scripts see the tables as dictionaries with Count and ContainsKey, and the rows count their
    // cells from 0, unlike a Lua table. Assigning a Lua table replaces the whole content and does
    // not merge, and the cells of a Lua row, counted from 1, become cells 0 and up. A value that
    // is not a table is refused with an error, here the number 5.
    ASSERT_TRUE(Run(R"(
        local codes = Localization.countryCodeTable
        assert(codes.Count == 2 and codes:ContainsKey("br"))
        assert(codes["br"][0] == "55" and codes["cn"][3] == "CNY")
        assert(Localization.countryIdTable[55][0] == "br")
        assert(Localization.languageCodeTable["pt"][3] == "pt-BR")
        assert(Localization.languageIdTable[7][2] == "pt")
        local n = 0
        for code, row in pairs(codes) do n = n + 1 end
        assert(n == 2)
        Localization.languageCodeTable = {en = {"1", "2000", "en", "en"}}
        Localization.countryIdTable = {[86] = {"cn", "1002"}}
        assert(not pcall(function() Localization.countryIdTable = 5 end))
    )"));
    ASSERT_EQ(Localization::languageCodeTable.size(), 1u);
    EXPECT_EQ(Localization::languageCodeTable["en"][2], "en");
    EXPECT_EQ(Localization::languageDirectory("en"), "en") << "the table the scripts wrote is the one in use";
    // One entry means that 55 went away with the replaced table and that the refused assignment of
    // 5 changed nothing.
    ASSERT_EQ(Localization::countryIdTable.size(), 1u);
    EXPECT_EQ(Localization::countryCode(86), "cn");
    // The script gave two cells for 86, "cn" and "1002". Cell 3 still exists and is empty, so code
    // that reads it needs no length check.
    EXPECT_EQ(Localization::countryIdTable[86][3], "") << "missing cells are empty";
}

TEST_F(ScriptSurface, TableFromABundleWithThreeArguments) {
    std::vector<std::string> asked;
    // Stands in for the asset bundles and notes each request as name@bundle. It captures asked by
    // reference, so it is valid only while this test runs; TearDown takes it out again.
    TableUtil::TextAssetSource = [&](const std::string& name,
                                     const std::string& bundle) -> std::optional<std::vector<uint8_t>> {
        asked.push_back(name + "@" + bundle);
        // An empty optional means that the asset was not found, which OpenFromAB passes on to the
        // script as false.
        if (name != "shape") return std::nullopt;
        // The first line holds the column names and is not counted as a record. That leaves one
        // record, and GetValue(0, 1) is its second cell, "knight".
        const std::string text = "id\tname\n1\tknight\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    ASSERT_TRUE(Run(R"(
        local t = TableUtil.New()
        assert(t:OpenFromAB("shape", "tables", "Assets/Data/shape.txt"))
        assert(t:GetRecordsNum() == 1 and t:GetValue(0, 1) == "knight")
        assert(not TableUtil.New():OpenFromAB("missing", "tables", "Assets/Data/missing.txt"))
        assert(TableUtil.New():OpenFromAB("shape"))
    )"));
    // The third argument, the asset path, never reaches the source. Leaving out the bundle as well
    // gives an empty name, hence "shape@", and the order shows one request for each call.
    EXPECT_EQ(asked, (std::vector<std::string>{"shape@tables", "missing@tables", "shape@"}));
}

TEST_F(ScriptSurface, TimerInfoWithANameAndAnObjectOrATableTarget) {
    auto* timers = host->gameObject()->AddComponent<TimerManager>();
    // Stops the timer's own ticking, so the explicit Run calls in the script are the only ones
    // that count and the totals are exact.
    timers->StopTimer();
    // Two runs call counter.TimerUpdate twice, so n and tick are both 2. The entry with a game
    // object as target stays at tick 0 because it is passed over. With the target set to nil a
    // third run changes nothing. A table can be given as target through TimerInfo.New but not
    // assigned later: that raises an error which names the constructor. A number is refused even
    // there.
    ASSERT_TRUE(Run(R"(
        counter = {n = 0}
        function counter:TimerUpdate() self.n = self.n + 1 end
        info = TimerInfo.New("Counter", counter)
        assert(info.className == "Counter" and info.target == counter, "the same table comes back")
        local host = LuaManager.instance
        plain = TimerInfo.New("Host", host.gameObject)
        assert(plain.target == host.gameObject and plain.className == "Host")
        empty = TimerInfo.New()
        assert(empty.className == "" and empty.target == nil)
        TimerManager.instance:AddTimerEvent(info)
        TimerManager.instance:AddTimerEvent(plain)  -- not a timer target: skipped
        TimerManager.instance:Run()
        TimerManager.instance:Run()
        assert(counter.n == 2 and info.tick == 2 and plain.tick == 0, counter.n)
        info.target = nil
        TimerManager.instance:Run()
        assert(counter.n == 2 and info.tick == 2)
        local ok, err = pcall(function() info.target = {} end)
        assert(not ok and err:find("TimerInfo.New"), err)
        assert(not pcall(TimerInfo.New, "x", 5))
    )"));
}

TEST_F(ScriptSurface, ATableTargetWithoutTimerUpdateIsReported) {
    auto* timers = host->gameObject()->AddComponent<TimerManager>();
    timers->StopTimer();
    // The order of adding matters: the two bad targets come before the good one, so later.n can
    // reach 1 only if Run goes on after both. A table without TimerUpdate is accepted when it is
    // added and reported when the timer runs.
    ASSERT_TRUE(Run(R"(
        broken = TimerInfo.New("Broken", {})
        failing = TimerInfo.New("Failing", {TimerUpdate = function() error("boom") end})
        later = {n = 0, TimerUpdate = function(self) self.n = self.n + 1 end}
        TimerManager.instance:AddTimerEvent(broken)
        TimerManager.instance:AddTimerEvent(failing)
        TimerManager.instance:AddTimerEvent(TimerInfo.New("Later", later))
        TimerManager.instance:Run()
        assert(later.n == 1, "a failing script target does not stop the others")
    )"));
    // Each bad target leaves its own message: a fixed text for the missing function, the script's
    // own error for the failing one.
    EXPECT_TRUE(Logged("timer target table has no TimerUpdate function"));
    EXPECT_TRUE(Logged("boom"));
}

TEST_F(ScriptSurface, ByteBufferOperationsThroughTheClassTable) {
    // The length is 4 for the int, 2 for the string's length prefix, 3 for "hé", whose é takes two
    // bytes in UTF-8, and 8 for the double, 17 in all. Reading has to follow the order of writing,
    // since the buffer stores no types. Calls with a dot take the object as first argument, and an
    // ordinary table in its place is refused with a message instead of being used.
    ASSERT_TRUE(Run(R"(
        local b = ByteBuffer.New()
        ByteBuffer.WriteInt(b, -7)
        ByteBuffer.WriteString(b, "hé")
        ByteBuffer.WriteDouble(b, 1.5)
        assert(ByteBuffer.Len(b) == 4 + 2 + 3 + 8)
        local r = ByteBuffer.New(ByteBuffer.ToBytes(b))
        assert(ByteBuffer.ReadInt(r) == -7 and r:ReadString() == "hé" and ByteBuffer.ReadDouble(r) == 1.5)
        ByteBuffer.Close(r)
        assert(ByteBuffer.Len(r) == 0)
        local ok, err = pcall(ByteBuffer.ReadInt, {})
        assert(not ok and err:find("needs an object"), err)
    )"));
}

TEST_F(ScriptSurface, LuaExecuteIsReachedThroughItsClass) {
    // A bare function receives just the parameter, so the first entry is 3. With an owner as
    // second argument it is called like a method: self is owner, and 10 + 3 gives 13. Assigning
    // execute again replaces the earlier callback; if both were kept, the second entry would be 3.
    // Anything that is not a function is refused, and the error names GameManager.LuaExecute.
    ASSERT_TRUE(Run(R"(
        got = {}
        local d = Engine.GameObject.New("button"):AddComponent("LuaDelegateSelf")
        d.param = 3
        d.execute = GameManager.LuaExecute(function(v) got[#got + 1] = v end)
        d:Execute()
        local owner = {k = 10}
        function owner:Add(v) got[#got + 1] = self.k + v end
        d.execute = GameManager.LuaExecute(owner.Add, owner)
        d:Execute()
        assert(got[1] == 3 and got[2] == 13, tostring(got[2]))
        local ok, err = pcall(GameManager.LuaExecute, 5)
        assert(not ok and err:find("GameManager.LuaExecute"), err)
    )"));
}

TEST_F(ScriptSurface, ConstIsConstructibleAndSharesTheValues) {
    // An object made with New has no values of its own. Reading and writing through it reach the
    // same statics as the class table and the C++ side, so userid set on k shows up in all three.
    ASSERT_TRUE(Run(R"(
        local k = Const.New()
        assert(k.AppName == Const.AppName and k.GameFrameRate == 30)
        k.userid = "42"
        assert(Const.userid == "42")
    )"));
    EXPECT_EQ(Const::userid, "42");
}

TEST_F(ScriptSurface, EveryManagerOffersItsInstance) {
    // None of these managers is made by SetUp, so each instance must read as nil before its
    // component is added and as that component right after. The chunks run separately, so m has to
    // be a global; a local would be gone by the last check.
    for (const char* cls : {"UIManager", "AudioManager", "VoiceManager", "ScenceManager", "SocketClient"}) {
        ASSERT_TRUE(Run(std::string("assert(") + cls + ".instance == nil)")) << cls;
        ASSERT_TRUE(Run(std::string("m = LuaManager.instance.gameObject:AddComponent('") + cls + "')"))
            << cls;
        EXPECT_TRUE(Run(std::string("assert(") + cls + ".instance == m)")) << cls;
    }
}

TEST_F(ScriptSurface, TheApiReferenceNamesTheSurface) {
    const std::string doc = engine::lua::LuaApiReference();
    // Built twice and compared, so the text must not depend on anything that changes between
    // calls, such as an unstable order of the classes.
    EXPECT_EQ(doc, engine::lua::LuaApiReference()) << "the same registry gives the same text";
    // Each sample stands for one kind of entry: a method with its signature, a static field, a
    // read-only field, a callback type, a static function and a namespace with a class in it. They
    // are compared letter for letter with the Markdown, so a change to the layout of the reference
    // or to one of these signatures has to be made here too.
    for (const char* text : {"### ByteBuffer", "| `ReadStringWithLen` | method | `(int) → string` |",
                             "| `instance` | static field | `ScenceManager` |",
                             "| `cityScence` | field, read-only | `Component` |",
                             "Callback type `GameManager.LuaExecute`: a function taking `(any)`",
                             "| `GetType` | static function | `(string) → class` |", "## Namespace `Engine`",
                             "### Engine.GameObject"})
        EXPECT_NE(doc.find(text), std::string::npos) << text;
}
