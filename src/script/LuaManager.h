#pragma once
// The script host as the start-up sees it. Until the Lua runtime is built in, it
// registers its instance and records the script calls it is asked to make, so the
// start-up sequence runs through and can be checked.
#include <string>
#include <vector>

#include "engine/reflect/Value.h"
#include "src/startup/Manager.h"

namespace game {

class LuaManager : public Manager<LuaManager> {
public:
    const char* className() const override { return "LuaManager"; }

    struct Call {
        std::string function;
        std::vector<engine::Value> args;
        int frame;
    };

    // Starts the runtime, runs "Main.lua" and its "Main", starts the looper.
    void InitStart();
    void DoFile(const std::string& fileName);
    // Calls the script function of that dotted name.
    void CallFunction(const std::string& function, std::vector<engine::Value> args = {});

    bool started() const { return started_; }
    const std::vector<std::string>& filesRun() const { return filesRun_; }
    // Every call asked for since the process started (kept across hosts, for checks).
    static std::vector<Call>& CallLog();

private:
    bool started_ = false;
    std::vector<std::string> filesRun_;
};

// Cache of frequently called script functions.
class LuaFun {
public:
    static void Clear();
};

}  // namespace game
