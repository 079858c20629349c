/*
 * Turns a controller's JSON text into parameters, states and transitions that refer to one another
 * by index, so names need no looking up while playing. Parsing goes in a fixed order, because each
 * section resolves names against the ones before it: parameters, named clips, states, then the
 * transitions and the default state. The first problem found stops the parse with a message that
 * says where it is, and the half-filled result is dropped. A lookup by controller sits on top of
 * the parser and keeps the last result until the controller's document text changes.
 */
#include "engine/anim/AnimatorControllerData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/anim/AnimationClipData.h"
#include "engine/anim/Animator.h"
#include "engine/assets/AssetKinds.h"
#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"

namespace engine {
namespace {
using json = nlohmann::json;

// The match is exact and case-sensitive, so "float" is refused. `out` is written only on success.
bool ParseType(const std::string& s, AnimatorParameterType& out) {
    static const std::map<std::string, AnimatorParameterType> kTypes = {
        {"Float", AnimatorParameterType::Float},
        {"Int", AnimatorParameterType::Int},
        {"Bool", AnimatorParameterType::Bool},
        {"Trigger", AnimatorParameterType::Trigger}};
    auto it = kTypes.find(s);
    if (it == kTypes.end()) return false;
    out = it->second;
    return true;
}

bool ParseMode(const std::string& s, AnimatorConditionMode& out) {
    static const std::map<std::string, AnimatorConditionMode> kModes = {
        {"If", AnimatorConditionMode::If},           {"IfNot", AnimatorConditionMode::IfNot},
        {"Greater", AnimatorConditionMode::Greater}, {"Less", AnimatorConditionMode::Less},
        {"Equals", AnimatorConditionMode::Equals},   {"NotEqual", AnimatorConditionMode::NotEqual}};
    auto it = kModes.find(s);
    if (it == kModes.end()) return false;
    out = it->second;
    return true;
}

// State of one parse: the data being filled, which the caller owns and must keep alive, the
// message of the failure, and the clips from the "clips" section, kept by name so that states can
// share them.
struct Parser {
    AnimatorControllerData& d;
    std::string error;
    std::map<std::string, std::shared_ptr<AnimationClip>> embedded;

    // Always returns false, so a check can record its message and leave in one statement.
    bool Fail(std::string why) {
        error = std::move(why);
        return false;
    }

    int Param(const std::string& name) const {
        for (size_t i = 0; i < d.parameters.size(); ++i)
            if (d.parameters[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // Needs the complete parameter and state lists, since it stores positions in them. On failure
    // `out` may be partly filled, so callers add it to the data only after a true result.
    bool Transition(const json& t, const std::string& where, bool any, AnimatorTransitionDef& out) {
        if (!t.is_object() || !t.contains("to") || !t["to"].is_string())
            return Fail(where + " needs a target state 'to'");
        out.to = d.FindState(t["to"].get<std::string>());
        if (out.to < 0) return Fail(where + ": no state '" + t["to"].get<std::string>() + "'");
        if (t.contains("hasExitTime")) {
            if (!t["hasExitTime"].is_boolean()) return Fail(where + ": hasExitTime is not true or false");
            out.hasExitTime = t["hasExitTime"].get<bool>();
        }
        // Giving an exit time is enough to turn it on, but an explicit hasExitTime wins. With only
        // "exitTime": 0.75 the transition gets hasExitTime true; with "hasExitTime": false beside
        // it, 0.75 is stored and the flag stays false.
        if (t.contains("exitTime")) {
            if (!t["exitTime"].is_number()) return Fail(where + ": exitTime is not a number");
            out.exitTime = t["exitTime"].get<float>();
            if (!t.contains("hasExitTime")) out.hasExitTime = true;
        }
        // Read for any-state transitions only. On a state's own transition the key is ignored,
        // whatever its type.
        if (any && t.contains("canTransitionToSelf")) {
            if (!t["canTransitionToSelf"].is_boolean())
                return Fail(where + ": canTransitionToSelf is not true or false");
            out.canTransitionToSelf = t["canTransitionToSelf"].get<bool>();
        }
        if (t.contains("conditions")) {
            if (!t["conditions"].is_array()) return Fail(where + ": conditions is not a list");
            for (size_t i = 0; i < t["conditions"].size(); ++i) {
                const json& c = t["conditions"][i];
                const std::string cw = where + " condition " + std::to_string(i);
                AnimatorConditionDef cd;
                if (!c.is_object() || !c.contains("parameter") || !c["parameter"].is_string())
                    return Fail(cw + " needs a parameter");
                cd.parameter = Param(c["parameter"].get<std::string>());
                if (cd.parameter < 0)
                    return Fail(cw + ": no parameter '" + c["parameter"].get<std::string>() + "'");
                const auto type = d.parameters[static_cast<size_t>(cd.parameter)].type;
                // Triggers are tested like bools: both accept only If and IfNot, and numbers
                // accept only the comparing modes.
                const bool flag =
                    type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger;
                // Without a mode, a flag is tested for being set and a number for equality. A
                // float must therefore always name its mode, because the Equals it gets here is
                // refused further down.
                if (!c.contains("mode")) {
                    cd.mode = flag ? AnimatorConditionMode::If : AnimatorConditionMode::Equals;
                } else if (!c["mode"].is_string() || !ParseMode(c["mode"].get<std::string>(), cd.mode)) {
                    return Fail(cw + ": mode is one of If, IfNot, Greater, Less, Equals, NotEqual");
                }
                const bool flagMode =
                    cd.mode == AnimatorConditionMode::If || cd.mode == AnimatorConditionMode::IfNot;
                if (flag != flagMode) return Fail(cw + ": mode does not fit the parameter's type");
                if (type == AnimatorParameterType::Float &&
                    (cd.mode == AnimatorConditionMode::Equals || cd.mode == AnimatorConditionMode::NotEqual))
                    return Fail(cw + ": a float parameter is compared with Greater or Less");
                // Only comparisons need a threshold; one written beside If or IfNot is ignored. It
                // is held as a float for Int parameters too.
                if (!flagMode) {
                    if (!c.contains("threshold") || !c["threshold"].is_number())
                        return Fail(cw + " needs a threshold");
                    cd.threshold = c["threshold"].get<float>();
                }
                out.conditions.push_back(cd);
            }
        }
        // A transition must have something to wait for. Either conditions or an exit time will do,
        // and it may have both.
        if (out.conditions.empty() && !out.hasExitTime)
            return Fail(where + " has neither conditions nor an exit time");
        return true;
    }

    // Builds a clip from JSON written inside the controller. The parse here only checks the
    // content, and its result is discarded: the clip keeps the serialized text as its document.
    // Returns null with `error` set when the content is refused.
    std::shared_ptr<AnimationClip> InlineClip(const std::string& name, const json& doc,
                                              const std::string& where) {
        std::string why;
        const std::string text = doc.dump();
        if (!AnimationClipData::Parse(text, &why)) {
            Fail(where + ": " + why);
            return nullptr;
        }
        auto clip = std::make_shared<AnimationClip>();
        clip->set_name(name);
        clip->document = text;
        // A missing or non-numeric length becomes 0, and loop is true only for a literal true;
        // neither is treated as an error here.
        float length = 0;
        if (doc.contains("length") && doc["length"].is_number()) length = doc["length"].get<float>();
        clip->length = length;
        clip->loop = doc.contains("loop") && doc["loop"].is_boolean() && doc["loop"].get<bool>();
        return clip;
    }

    // Fills the data section by section and returns false at the first failure. Only "states" is
    // required. Exceptions from the JSON library are left to the caller to catch.
    bool Run(const json& doc) {
        if (!doc.is_object()) return Fail("not a JSON object");
        if (doc.contains("parameters")) {
            if (!doc["parameters"].is_array()) return Fail("parameters is not a list");
            for (size_t i = 0; i < doc["parameters"].size(); ++i) {
                const json& p = doc["parameters"][i];
                const std::string where = "parameter " + std::to_string(i);
                AnimatorParameterDef pd;
                if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
                    return Fail(where + " needs a name");
                pd.name = p["name"].get<std::string>();
                if (!p.contains("type") || !p["type"].is_string() ||
                    !ParseType(p["type"].get<std::string>(), pd.type))
                    return Fail(where + " '" + pd.name + "': type is one of Float, Int, Bool, Trigger");
                // Conditions find parameters by name and take the first match, so a second one
                // with the same name could never be reached.
                if (Param(pd.name) >= 0) return Fail("parameter '" + pd.name + "' is declared twice");
                pd.hash = Animator::StringToHash(pd.name);
                // One default fills all three forms, whatever the declared type. For example 2.7
                // gives float 2.7, int 2 (the fraction is cut off) and bool true, while true gives
                // 1, 1 and true.
                if (p.contains("default")) {
                    const json& v = p["default"];
                    if (!v.is_number() && !v.is_boolean())
                        return Fail(where + " '" + pd.name + "': default is not a value");
                    const float f = v.is_boolean() ? (v.get<bool>() ? 1.0f : 0.0f) : v.get<float>();
                    pd.defaultFloat = f;
                    // The upper bound is the largest float below 2^31. Rounding up to 2^31 itself
                    // would make the conversion to int undefined.
                    pd.defaultInt = static_cast<int>(std::clamp(f, -2147483648.0f, 2147483520.0f));
                    pd.defaultBool = f != 0;
                }
                d.parameters.push_back(pd);
            }
        }
        if (doc.contains("clips")) {
            if (!doc["clips"].is_object()) return Fail("clips is not an object of clips by name");
            for (auto it = doc["clips"].begin(); it != doc["clips"].end(); ++it) {
                auto clip = InlineClip(it.key(), it.value(), "clip '" + it.key() + "'");
                if (!clip) return false;
                embedded[it.key()] = clip;
            }
        }
        // At least one state is required, which keeps the initial defaultState of 0 a valid index.
        if (!doc.contains("states") || !doc["states"].is_array() || doc["states"].empty())
            return Fail("states is not a list of at least one state");
        const json& states = doc["states"];
        for (size_t i = 0; i < states.size(); ++i) {
            const json& s = states[i];
            const std::string where = "state " + std::to_string(i);
            AnimatorStateDef sd;
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string())
                return Fail(where + " needs a name");
            sd.name = s["name"].get<std::string>();
            if (d.FindState(sd.name) >= 0) return Fail("state '" + sd.name + "' is declared twice");
            sd.hash = Animator::StringToHash(sd.name);
            const std::string sw = "state '" + sd.name + "'";
            if (s.contains("speed")) {
                if (!s["speed"].is_number()) return Fail(sw + ": speed is not a number");
                sd.speed = s["speed"].get<float>();
            }
            // When the key is absent, `loop` stays -1 and the clip's own setting applies.
            if (s.contains("loop")) {
                if (!s["loop"].is_boolean()) return Fail(sw + ": loop is not true or false");
                sd.loop = s["loop"].get<bool>() ? 1 : 0;
            }
            // A clip comes in three forms: a name, an object with a string "asset", or the clip's
            // content itself. The asset form is tested before the content form because both are
            // objects. A state without the key has no clip and an empty clip name.
            if (s.contains("clip")) {
                const json& c = s["clip"];
                if (c.is_string()) {
                    sd.clipName = c.get<std::string>();
                    // A name that matches no embedded clip is not an error: the state keeps the
                    // name and its clip pointer stays null.
                    if (auto it = embedded.find(sd.clipName); it != embedded.end()) sd.clip = it->second;
                } else if (c.is_object() && c.contains("asset") && c["asset"].is_string()) {
                    sd.clipReference = c["asset"].get<std::string>();
                    // Keeps what follows the first colon, so "ui:Open" gives "Open". Without a
                    // colon, find returns npos, adding 1 wraps to 0, and the whole string is kept.
                    sd.clipName = sd.clipReference.substr(sd.clipReference.find(':') + 1);
                } else if (c.is_object()) {
                    // Content without a name of its own takes the state's name, so the clip still
                    // has a name to be replaced by.
                    sd.clipName =
                        c.contains("name") && c["name"].is_string() ? c["name"].get<std::string>() : sd.name;
                    sd.clip = InlineClip(sd.clipName, c, sw);
                    if (!sd.clip) return false;
                } else {
                    return Fail(sw + ": clip is a name, an asset reference or a clip");
                }
            }
            d.states.push_back(std::move(sd));
        }
        // Transitions wait for a second pass so that a state can lead to one declared after it.
        // Indexes in the JSON list and in `d.states` agree, because the first pass adds exactly
        // one state per element or fails.
        for (size_t i = 0; i < states.size(); ++i) {
            const json& s = states[i];
            if (!s.contains("transitions")) continue;
            const std::string sw = "state '" + d.states[i].name + "'";
            if (!s["transitions"].is_array()) return Fail(sw + ": transitions is not a list");
            for (size_t k = 0; k < s["transitions"].size(); ++k) {
                AnimatorTransitionDef t;
                if (!Transition(s["transitions"][k], sw + " transition " + std::to_string(k), false, t))
                    return false;
                d.states[i].transitions.push_back(std::move(t));
            }
        }
        if (doc.contains("anyState")) {
            if (!doc["anyState"].is_array()) return Fail("anyState is not a list");
            for (size_t k = 0; k < doc["anyState"].size(); ++k) {
                AnimatorTransitionDef t;
                if (!Transition(doc["anyState"][k], "any-state transition " + std::to_string(k), true, t))
                    return false;
                d.anyState.push_back(std::move(t));
            }
        }
        // When the key is absent, the first declared state remains the default.
        if (doc.contains("defaultState")) {
            if (!doc["defaultState"].is_string()) return Fail("defaultState is not a state name");
            d.defaultState = d.FindState(doc["defaultState"].get<std::string>());
            if (d.defaultState < 0)
                return Fail("defaultState: no state '" + doc["defaultState"].get<std::string>() + "'");
        }
        return true;
    }
};
}  // namespace

// Returns the index of the state, or -1 when there is none. The parser relies on the -1 both to
// refuse duplicate names and to report unknown targets.
int AnimatorControllerData::FindState(std::string_view name) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

// Takes hashes made by Animator::StringToHash, as stored when the states were parsed. If two names
// share a hash, the state declared first is returned.
int AnimatorControllerData::FindStateHash(int hash) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].hash == hash) return static_cast<int>(i);
    return -1;
}

// Returns null on failure and then writes the reason to `error`, which may be null; on success
// `error` is left untouched.
std::shared_ptr<const AnimatorControllerData> AnimatorControllerData::Parse(std::string_view text,
                                                                            std::string* error) {
    auto data = std::make_shared<AnimatorControllerData>();
    // The false argument makes malformed text yield a discarded value instead of an exception. The
    // try block below covers what is thrown later, while values are read.
    json doc = json::parse(text, nullptr, false);
    Parser p{*data, {}, {}};
    bool ok = false;
    if (doc.is_discarded()) {
        p.error = "not valid JSON";
    } else {
        try {
            ok = p.Run(doc);
        } catch (const std::exception& e) {
            p.error = e.what();
        }
    }
    if (!ok) {
        if (error) *error = p.error;
        return nullptr;
    }
    return data;
}

// Never returns null: a null controller or an unreadable document gives the shared empty data,
// which has no states, so callers must check for that before using defaultState as an index.
std::shared_ptr<const AnimatorControllerData> AnimatorControllerData::For(
    const RuntimeAnimatorController* c) {
    static const auto empty = std::make_shared<AnimatorControllerData>();
    if (!c) return empty;
    struct Entry {
        std::string document;
        std::shared_ptr<const AnimatorControllerData> data;
    };
    static std::unordered_map<int64_t, Entry> cache;
    Entry& e = cache[c->GetInstanceID()];
    // Comparing the text as well as the instance ID makes an edited document parse again. Holders
    // of the earlier result keep it alive through their own pointer.
    if (e.data && e.document == c->document) return e.data;
    e.document = c->document;
    std::string error;
    e.data = Parse(c->document, &error);
    if (!e.data) {
        Debug::LogWarning("RuntimeAnimatorController '" + c->name() + "' cannot be played: " + error);
        // Storing the empty data with the failed text makes later calls return at the check above,
        // so the warning is not repeated until the document changes.
        e.data = empty;
    }
    return e.data;
}

}  // namespace engine
