/*
 * Turns the JSON text of a clip into curves and events that an animator can sample, and keeps the
 * result for later calls. For looks in its cache and otherwise hands the text to Parse, which runs
 * ParseClip and, through it, ParseCurve and ParseEvent for each entry. The first fault found ends
 * the parse with a reason, so no half-read clip gets out. The sampling code relies on what is
 * established here: every curve has at least one key, its times never decrease, and inverseSpans
 * has one entry per key.
 */
#include "engine/anim/AnimationClipData.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetKinds.h"
#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/TemplateLoader.h"

namespace engine {
namespace {
using json = nlohmann::json;

// An unknown name gives -2 and not -1, because -1 in ClipCurve::member already means the whole
// value.
int MemberIndex(std::string_view m) {
    if (m == "x" || m == "r") return 0;
    if (m == "y" || m == "g") return 1;
    if (m == "z" || m == "b") return 2;
    if (m == "w" || m == "a") return 3;
    return -2;
}

// Infinite and NaN results are refused too, since a number may fit a double and still overflow a
// float, as 1e39 does. On such a refusal `out` has already been overwritten.
bool Number(const json& v, float& out) {
    if (!v.is_number()) return false;
    out = v.get<float>();
    return std::isfinite(out);
}

// A text key stays a text, and an object with an "asset" text is resolved through a made-up field
// description, as a sprite unless "kind" names another class. Whatever else arrives here, null
// included, becomes an empty Value.
Value ObjectKey(const json& v) {
    if (v.is_string()) return Value(v.get<std::string>());
    if (v.is_object() && v.contains("asset") && v["asset"].is_string()) {
        FieldInfo sprite;
        sprite.kind = FieldKind::Object;
        sprite.objectClass =
            v.contains("kind") && v["kind"].is_string() ? v["kind"].get<std::string>() : "Sprite";
        return TemplateLoader::ResolveAsset(v["asset"].get<std::string>(), sprite);
    }
    return Value();
}

// On failure `out` may be partly filled, so the caller has to discard it. The returns use the
// comma operator: the message is assigned first, then false is returned.
bool ParseCurve(const json& c, size_t index, ClipCurve& out, std::string& error) {
    const std::string where = "curve " + std::to_string(index);
    if (!c.is_object()) return error = where + " is not an object", false;
    // The types are checked first because json::value throws when a key exists with a value it
    // cannot convert.
    for (const char* key : {"path", "type", "property", "interpolation"})
        if (c.contains(key) && !c[key].is_string())
            return error = where + ": " + key + " is not a text", false;
    out.path = c.value("path", std::string());
    out.type = c.value("type", std::string());
    std::string property = c.value("property", std::string());
    if (out.type.empty() || property.empty()) return error = where + " needs a type and a property", false;
    const size_t dot = property.find('.');
    // With no dot, `dot` is npos and substr takes the whole text. "localPosition.x" gives the
    // field "localPosition" and member 0; only the first dot splits, so "a.b.x" fails on the
    // member "b.x".
    out.field = property.substr(0, dot);
    if (dot != std::string::npos) {
        out.member = MemberIndex(std::string_view(property).substr(dot + 1));
        if (out.member < 0)
            return error = where + ": unknown member '" + property.substr(dot + 1) + "'", false;
    }
    const std::string interpolation = c.value("interpolation", std::string("linear"));
    if (interpolation != "linear" && interpolation != "constant")
        return error = where + ": interpolation is 'linear' or 'constant'", false;
    out.constant = interpolation == "constant";
    if (!c.contains("keys") || !c["keys"].is_array() || c["keys"].empty())
        return error = where + " has no keys", false;
    const json& keys = c["keys"];
    // The first key's value decides the curve's kind.
    const json& first = keys[0].is_array() && keys[0].size() == 2 ? keys[0][1] : json();
    // A malformed key 0 makes `first` null, which passes here as an object curve; the loop below
    // then rejects that key with its proper message. Booleans, objects and texts cannot be
    // blended, so they force constant interpolation.
    if (first.is_number())
        out.dims = 1;
    else if (first.is_boolean())
        out.dims = 1, out.constant = true;
    else if (first.is_array() && !first.empty() && first.size() <= 4)
        out.dims = static_cast<int>(first.size());
    else if (first.is_object() || first.is_string() || first.is_null())
        out.dims = 0, out.constant = true;
    else
        return error = where + ": key 0 is not [time, value]", false;
    float last = -INFINITY;
    for (size_t k = 0; k < keys.size(); ++k) {
        const json& key = keys[k];
        float t = 0;
        if (!key.is_array() || key.size() != 2 || !Number(key[0], t) || t < 0)
            return error = where + ": key " + std::to_string(k) + " is not [time, value]", false;
        // Equal times are allowed and make an instant jump from one value to the next.
        if (t < last)
            return error = where + ": key " + std::to_string(k) + " is earlier than the one before", false;
        last = t;
        out.times.push_back(t);
        const json& v = key[1];
        bool ok = true;
        // Each key must fit the dims set by key 0. In a curve of one number, booleans count as 1
        // or 0 and may be mixed with numbers.
        if (out.dims == 0) {
            ok = v.is_object() || v.is_string() || v.is_null();
            if (ok) out.objects.push_back(ObjectKey(v));
        } else if (v.is_boolean() && out.dims == 1) {
            out.values.push_back(v.get<bool>() ? 1.0f : 0.0f);
        } else if (v.is_number() && out.dims == 1) {
            float f = 0;
            ok = Number(v, f);
            out.values.push_back(f);
        } else if (v.is_array() && static_cast<int>(v.size()) == out.dims) {
            for (const auto& e : v) {
                float f = 0;
                ok = ok && Number(e, f);
                out.values.push_back(f);
            }
        } else {
            ok = false;
        }
        if (!ok) return error = where + ": key " + std::to_string(k) + " has a value of another kind", false;
    }
    // Stored so that sampling multiplies instead of dividing. Times 0, 0.5, 0.5, 2.5 give 2, 0,
    // 0.5 and the closing 0 pushed below, which keeps this list as long as times.
    for (size_t k = 0; k + 1 < out.times.size(); ++k) {
        const float span = out.times[k + 1] - out.times[k];
        out.inverseSpans.push_back(span > 0 ? 1 / span : 0);
    }
    out.inverseSpans.push_back(0);
    return true;
}

bool ParseEvent(const json& e, size_t index, ClipEvent& out, std::string& error) {
    const std::string where = "event " + std::to_string(index);
    // A missing "time" is read as null, which Number refuses, so it fails like a time of the wrong
    // type.
    if (!e.is_object() || !e.contains("function") || !e["function"].is_string() ||
        !Number(e.value("time", json()), out.time) || out.time < 0)
        return error = where + " needs a time and a function", false;
    out.function = e["function"].get<std::string>();
    // The first of string, int and float that has a fitting type wins. An "int" of 2.5 is passed
    // over, and with none usable the argument stays nil, which makes the animator look for a
    // method without parameters.
    if (e.contains("string") && e["string"].is_string())
        out.argument = e["string"].get<std::string>();
    else if (e.contains("int") && e["int"].is_number_integer())
        out.argument = e["int"].get<int64_t>();
    else if (e.contains("float") && e["float"].is_number())
        out.argument = e["float"].get<double>();
    return true;
}
}  // namespace

// Finds the last key at or before `t`, or key 0 when `t` is earlier than all of them. With times
// 0, 1, 1, 2 and t = 1, upper_bound stops at index 3 and the result is 2, the later of the twin
// keys. times must not be empty.
size_t ClipCurve::Search(float t) const {
    if (t < times[0]) return 0;
    return static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

namespace {
std::shared_ptr<const AnimationClipData> ParseClip(std::string_view text, std::string* error) {
    std::string why;
    auto fail = [&](std::string reason) -> std::shared_ptr<const AnimationClipData> {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    // With exceptions turned off, a syntax error comes back as a discarded value.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("not a JSON object");
    auto data = std::make_shared<AnimationClipData>();
    // -1 marks a length the document does not give, so that an explicit 0 can be told from it.
    float length = -1;
    if (doc.contains("length") && (!Number(doc["length"], length) || length < 0))
        return fail("length is not a number of seconds");
    if (doc.contains("frameRate") && (!Number(doc["frameRate"], data->frameRate) || data->frameRate <= 0))
        return fail("frameRate is not a positive number");
    if (doc.contains("loop") && !doc["loop"].is_boolean()) return fail("loop is not true or false");
    data->loop = doc.value("loop", false);
    float latest = 0;
    if (doc.contains("curves")) {
        if (!doc["curves"].is_array()) return fail("curves is not a list");
        for (size_t i = 0; i < doc["curves"].size(); ++i) {
            ClipCurve c;
            if (!ParseCurve(doc["curves"][i], i, c, why)) return fail(why);
            latest = std::max(latest, c.times.back());
            data->curves.push_back(std::move(c));
        }
    }
    if (doc.contains("events")) {
        if (!doc["events"].is_array()) return fail("events is not a list");
        for (size_t i = 0; i < doc["events"].size(); ++i) {
            ClipEvent e;
            if (!ParseEvent(doc["events"][i], i, e, why)) return fail(why);
            latest = std::max(latest, e.time);
            data->events.push_back(std::move(e));
        }
        // The stable sort keeps events of the same time in the order the document lists them,
        // which is the order they fire in.
        std::stable_sort(data->events.begin(), data->events.end(),
                         [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
    }
    // Without a length the clip ends at its last key or event: keys up to 1.5 and an event at 2
    // give 2.
    data->length = length >= 0 ? length : latest;
    return data;
}
}  // namespace

std::shared_ptr<const AnimationClipData> AnimationClipData::Parse(std::string_view text, std::string* error) {
    // The checks above look before they read; this is the last guard of a document that slips past them.
    try {
        return ParseClip(text, error);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

const std::shared_ptr<const AnimationClipData>& AnimationClipData::Empty() {
    static const std::shared_ptr<const AnimationClipData> empty = std::make_shared<AnimationClipData>();
    return empty;
}

// The cached entry is used only while the clip's text equals the one it was parsed from, so
// changing the document leads to a new parse on the next call. The result is never null.
std::shared_ptr<const AnimationClipData> AnimationClipData::For(const AnimationClip* clip) {
    if (!clip || clip->document.empty()) return Empty();  // a placeholder made in code
    struct Entry {
        std::weak_ptr<detail::ObjectAnchor> anchor;  // tells a reused address from the clip
        std::string document;
        std::shared_ptr<const AnimationClipData> data;
    };
    static std::unordered_map<int64_t, Entry> cache;
    Entry& e = cache[clip->GetInstanceID()];
    if (e.data && e.document == clip->document) return e.data;
    // Drop entries of clips that are gone, now and then, so the cache stays small.
    if (cache.size() > 64 && cache.size() % 64 == 0)
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.anchor.expired() ? cache.erase(it) : std::next(it);
    // Looked up again because the sweep may have erased the entry made above: its anchor is still
    // unset, which counts as expired, and `e` would then dangle.
    Entry& entry = cache[clip->GetInstanceID()];
    entry.anchor = clip->anchor();
    entry.document = clip->document;
    std::string error;
    std::shared_ptr<const AnimationClipData> parsed;
    try {
        parsed = Parse(clip->document, &error);
    } catch (const std::exception& ex) {
        error = ex.what();
    }
    // The empty clip is stored along with the bad text, so later calls hit the cache and the
    // warning is not repeated until the text changes.
    if (!parsed) {
        Debug::LogWarning("AnimationClip '" + clip->name() + "' cannot be played: " + error);
        parsed = Empty();
    }
    entry.data = parsed;
    return parsed;
}

}  // namespace engine
