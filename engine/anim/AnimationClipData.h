#pragma once
// The parsed content of an animation clip's JSON document (see docs/animation.md):
// curves on properties of objects below the animated one, keyed in seconds, and events
// that call a method by name. Parsed once per clip and shared; a document that does not
// parse gives an empty clip and one warning naming the asset.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reflect/Value.h"

namespace engine {

class AnimationClip;

struct ClipCurve {
    std::string path;       // below the animated object, "" for itself
    std::string type;       // "Transform", "GameObject" or a registered component class
    std::string field;      // the property's name ("localPosition")
    int member = -1;        // 0-3 for ".x"/".r" ... ".w"/".a"; -1 for the whole value
    bool constant = false;  // step interpolation: each key holds until the next
    int dims = 1;           // numbers per key; 0 for keys that are objects or texts
    std::vector<float> times;
    std::vector<float> values;        // dims per key
    std::vector<Value> objects;       // one per key when dims is 0
    std::vector<float> inverseSpans;  // 1 / (times[k + 1] - times[k]), 0 for a step of no length

    // The value of a one-number curve at `t`.
    float Sample1(float t, size_t& cursor) const {
        const size_t k = KeyAt(t, cursor);
        const float a = values[k];
        if (constant || k + 1 >= times.size() || t <= times[k]) return a;
        const float span = inverseSpans[k];
        return span > 0 ? a + (values[k + 1] - a) * ((t - times[k]) * span) : values[k + 1];
    }

    // The value at `t` (clamped to the keys) into out[0..dims). `cursor` is a hint kept by the caller.
    void Sample(float t, float* out, size_t& cursor) const {
        const size_t k = KeyAt(t, cursor);
        const float* a = &values[k * static_cast<size_t>(dims)];
        if (constant || k + 1 >= times.size() || t <= times[k]) {
            for (int i = 0; i < dims; ++i) out[i] = a[i];
            return;
        }
        const float u = inverseSpans[k] > 0 ? (t - times[k]) * inverseSpans[k] : 1;
        const float* b = a + dims;
        for (int i = 0; i < dims; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
    }
    // The key in force at `t` (for object keys).
    size_t KeyAt(float t, size_t& cursor) const {
        const size_t n = times.size();
        if (cursor >= n) cursor = 0;
        // Playback moves forward: try the hint and its successor before searching.
        if (times[cursor] <= t && (cursor + 1 == n || t < times[cursor + 1])) return cursor;
        if (cursor + 1 < n && times[cursor + 1] <= t && (cursor + 2 >= n || t < times[cursor + 2]))
            return ++cursor;
        return cursor = Search(t);
    }

private:
    size_t Search(float t) const;
};

struct ClipEvent {
    float time = 0;
    std::string function;
    Value argument;  // nil, a text, an integer or a number
};

class AnimationClipData {
public:
    float length = 0;
    float frameRate = 30;
    bool loop = false;
    std::vector<ClipCurve> curves;
    std::vector<ClipEvent> events;  // by time

    // Null with the reason in `error` when the document is not a clip.
    static std::shared_ptr<const AnimationClipData> Parse(std::string_view json, std::string* error);
    // The parsed data of `clip` (cached by clip); an empty clip after one warning when it does not parse.
    static std::shared_ptr<const AnimationClipData> For(const AnimationClip* clip);
    static const std::shared_ptr<const AnimationClipData>& Empty();
};

}  // namespace engine
