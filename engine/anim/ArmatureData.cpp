/*
 * Turns JSON text into an ArmatureData, checking it while reading. Parse decodes the text and
 * hands it to Run, which reads bones, slots, animations and the default animation in that order,
 * because the later parts refer by name to earlier ones. Bone names become indices on the way. The
 * first problem stops the load with a message, and the partly filled object is dropped, so callers
 * get a complete armature or null.
 */
#include "engine/anim/ArmatureData.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace engine {
namespace {
using json = nlohmann::json;

// Reads an optional number: an absent key leaves `out` at the default its struct gave it and
// counts as success. A number that is infinite once held as a float is refused like a value of the
// wrong type.
bool Num(const json& o, const char* key, float& out, std::string& error, const std::string& where) {
    if (!o.contains(key)) return true;
    if (!o[key].is_number() || !std::isfinite(o[key].get<float>())) {
        error = where + ": " + key + " is not a number";
        return false;
    }
    out = o[key].get<float>();
    return true;
}

// The failure returns use the comma operator: the message goes into `error` first, then false is
// returned. `d` may be half filled at that point.
bool Run(const json& doc, ArmatureData& d, std::string& error) {
    if (!doc.is_object()) return error = "not a JSON object", false;
    // A missing or non-string name is no error; it reads as empty.
    d.name = doc.contains("name") && doc["name"].is_string() ? doc["name"].get<std::string>() : "";
    if (!doc.contains("bones") || !doc["bones"].is_array() || doc["bones"].empty())
        return error = "bones is not a list of at least one bone", false;
    // Sees just the bones pushed so far, which is what makes the parent check below enforce the
    // order of declaration.
    auto findBone = [&](const std::string& n) {
        for (size_t i = 0; i < d.bones.size(); ++i)
            if (d.bones[i].name == n) return static_cast<int>(i);
        return -1;
    };
    for (size_t i = 0; i < doc["bones"].size(); ++i) {
        const json& b = doc["bones"][i];
        const std::string where = "bone " + std::to_string(i);
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            return error = where + " needs a name", false;
        ArmatureBone bone;
        bone.name = b["name"].get<std::string>();
        if (findBone(bone.name) >= 0) return error = "bone '" + bone.name + "' is declared twice", false;
        const std::string bw = "bone '" + bone.name + "'";
        if (b.contains("parent")) {
            if (!b["parent"].is_string()) return error = bw + ": parent is not a bone name", false;
            // The bone is not in the list yet, so naming itself or a later bone fails. A parent
            // therefore has a lower index than its children and no cycle can form: with root and
            // then arm, arm gets index 1 and parent 0. ArmatureDisplay::Slots relies on this to
            // build the poses in one pass.
            bone.parent = findBone(b["parent"].get<std::string>());
            if (bone.parent < 0)
                return error =
                           bw + ": parent '" + b["parent"].get<std::string>() + "' is not declared before it",
                       false;
        }
        if (!Num(b, "x", bone.x, error, bw) || !Num(b, "y", bone.y, error, bw) ||
            !Num(b, "rotation", bone.rotation, error, bw) || !Num(b, "scaleX", bone.scaleX, error, bw) ||
            !Num(b, "scaleY", bone.scaleY, error, bw))
            return false;
        d.bones.push_back(bone);
    }
    if (doc.contains("slots")) {
        if (!doc["slots"].is_array()) return error = "slots is not a list", false;
        for (size_t i = 0; i < doc["slots"].size(); ++i) {
            const json& s = doc["slots"][i];
            const std::string where = "slot " + std::to_string(i);
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("bone") ||
                !s["bone"].is_string())
                return error = where + " needs a name and a bone", false;
            ArmatureSlot slot;
            slot.name = s["name"].get<std::string>();
            slot.bone = findBone(s["bone"].get<std::string>());
            if (slot.bone < 0)
                return error = "slot '" + slot.name + "': no bone '" + s["bone"].get<std::string>() + "'",
                       false;
            // The type is checked first because value() throws when the key is there with an
            // incompatible type.
            if (s.contains("sprite") && !s["sprite"].is_string())
                return error = "slot '" + slot.name + "': sprite is not a name", false;
            slot.sprite = s.value("sprite", std::string());
            d.slots.push_back(slot);
        }
    }
    if (doc.contains("animations")) {
        if (!doc["animations"].is_array()) return error = "animations is not a list", false;
        for (size_t i = 0; i < doc["animations"].size(); ++i) {
            const json& a = doc["animations"][i];
            const std::string where = "animation " + std::to_string(i);
            if (!a.is_object() || !a.contains("name") || !a["name"].is_string())
                return error = where + " needs a name", false;
            ArmatureAnimation anim;
            anim.name = a["name"].get<std::string>();
            const std::string aw = "animation '" + anim.name + "'";
            if (d.FindAnimation(anim.name) >= 0) return error = aw + " is declared twice", false;
            if (!Num(a, "duration", anim.duration, error, aw)) return false;
            if (a.contains("loop") && !a["loop"].is_boolean())
                return error = aw + ": loop is not true or false", false;
            anim.loop = a.value("loop", true);
            // One key list per bone, at the bone's own index, even for bones this animation leaves
            // alone. Slots indexes boneKeys by bone number and needs the sizes to match.
            anim.boneKeys.resize(d.bones.size());
            float latest = 0;
            if (a.contains("bones")) {
                if (!a["bones"].is_object())
                    return error = aw + ": bones is not an object of keys by bone", false;
                for (auto it = a["bones"].begin(); it != a["bones"].end(); ++it) {
                    const int bone = findBone(it.key());
                    if (bone < 0) return error = aw + ": no bone '" + it.key() + "'", false;
                    if (!it.value().is_array())
                        return error = aw + " bone '" + it.key() + "': keys are not a list", false;
                    auto& keys = anim.boneKeys[static_cast<size_t>(bone)];
                    for (size_t k = 0; k < it.value().size(); ++k) {
                        const json& key = it.value()[k];
                        const std::string kw = aw + " bone '" + it.key() + "' key " + std::to_string(k);
                        if (!key.is_object()) return error = kw + " is not an object", false;
                        ArmatureBoneKey bk;
                        if (!key.contains("time")) return error = kw + " needs a time", false;
                        if (!Num(key, "time", bk.time, error, kw) || !Num(key, "x", bk.x, error, kw) ||
                            !Num(key, "y", bk.y, error, kw) ||
                            !Num(key, "rotation", bk.rotation, error, kw) ||
                            !Num(key, "scaleX", bk.scaleX, error, kw) ||
                            !Num(key, "scaleY", bk.scaleY, error, kw))
                            return false;
                        // Equal times are allowed and make a jump: 0, 0.5, 0.5, 1 passes, while 0,
                        // 0.5, 0.4 fails at key 2. SampleKeys needs this order for its search.
                        if (bk.time < 0 || (!keys.empty() && bk.time < keys.back().time))
                            return error = kw + ": times go forward from 0", false;
                        latest = std::max(latest, bk.time);
                        keys.push_back(bk);
                    }
                }
            }
            // Without a stated duration the animation lasts until the latest key of any bone: last
            // keys at 0.8 and 1.2 give 1.2, and no keys give 0. A stated duration stands even when
            // keys lie beyond it.
            if (!a.contains("duration")) anim.duration = latest;
            d.animations.push_back(std::move(anim));
        }
    }
    // Checked after the animations are loaded, since it must name one of them. Without this key
    // the name stays empty, and ArmatureDisplay::Start then plays nothing unless the display names
    // an animation itself.
    if (doc.contains("defaultAnimation")) {
        if (!doc["defaultAnimation"].is_string() ||
            d.FindAnimation(doc["defaultAnimation"].get<std::string>()) < 0)
            return error = "defaultAnimation is not one of the animations", false;
        d.defaultAnimation = doc["defaultAnimation"].get<std::string>();
    }
    return true;
}
}  // namespace

int ArmatureData::FindAnimation(std::string_view n) const {
    for (size_t i = 0; i < animations.size(); ++i)
        if (animations[i].name == n) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<const ArmatureData> ArmatureData::Parse(std::string_view text, std::string* error) {
    // With exceptions turned off, bad JSON comes back as a discarded value, and `why` keeps its
    // starting text.
    json doc = json::parse(text, nullptr, false);
    std::string why = "not valid JSON";
    auto data = std::make_shared<ArmatureData>();
    bool ok = false;
    if (!doc.is_discarded()) {
        // A standard exception thrown while reading becomes an ordinary failure that carries its
        // message.
        try {
            ok = Run(doc, *data, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    if (ok) return data;
    if (error) *error = why;
    return nullptr;
}

}  // namespace engine
