#pragma once
// The kinds of asset a bundle holds, told apart by the entry's suffix, and the small
// classes that hold them once loaded. Templates are game objects kept in a scene that
// never runs (see AssetBundle); the other kinds are plain engine objects.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/reflect/Value.h"

namespace engine {

enum class AssetType {
    Any,  // any kind (a load by name only)
    GameObject,
    Sprite,
    Texture2D,
    TextAsset,
    Material,
    AudioClip,
    AnimationClip,
    AnimatorController,
    Font,
    Manifest,
};

// The registered class name of a kind ("GameObject", "Sprite", ..., "Object" for Any).
const char* AssetTypeName(AssetType type);
// The kind of a class name; none for names that are no asset kind.
std::optional<AssetType> AssetTypeFromName(std::string_view name);

// How an archive entry is read: its asset name (the entry name without the suffix) and kind.
struct AssetEntry {
    std::string name;
    AssetType kind = AssetType::TextAsset;
    bool metadata = false;  // a sprite's settings beside its picture, no asset of its own
};
AssetEntry ClassifyEntry(std::string_view entryName);
// Whether an asset of `kind` can be handed out as `wanted` (a picture is a texture or a sprite).
bool KindServes(AssetType kind, AssetType wanted);

class TextAsset : public Object {
public:
    static const char* StaticClassName() { return "TextAsset"; }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    std::vector<uint8_t> bytes;
};

// A picture: its size from the PNG header; the pixels stay encoded until something draws them.
class Texture2D : public Object {
public:
    static const char* StaticClassName() { return "Texture2D"; }
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> encoded;
};

class Sprite : public Object {
public:
    static const char* StaticClassName() { return "Sprite"; }
    Ref<Texture2D> texture;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
    Vector4 border;
    float pixelsPerUnit = 100.0f;
};

class Material : public Object {
public:
    static const char* StaticClassName() { return "Material"; }
    std::string shader;
    std::map<std::string, Value> properties;
};

// A WAV clip: format facts from the RIFF header, samples kept as stored.
class AudioClip : public Object {
public:
    static const char* StaticClassName() { return "AudioClip"; }
    int32_t channels = 0;
    int32_t frequency = 0;
    int32_t bitsPerSample = 0;
    int32_t samples = 0;  // per channel
    float length() const {
        return frequency > 0 ? static_cast<float>(samples) / static_cast<float>(frequency) : 0;
    }
    std::vector<uint8_t> data;
};

class AnimationClip : public Object {
public:
    static const char* StaticClassName() { return "AnimationClip"; }
    float length = 0;
    float frameRate = 30;
    bool loop = false;
    std::string document;  // the clip's JSON (curves and events), read by the animator
};

class RuntimeAnimatorController : public Object {
public:
    static const char* StaticClassName() { return "RuntimeAnimatorController"; }
    std::string document;  // states, parameters and transitions as JSON
};

class Font : public Object {
public:
    static const char* StaticClassName() { return "Font"; }
    std::vector<uint8_t> data;  // the TrueType file
};

// Makes the asset of a non-template kind from an entry's bytes (and a sprite's settings,
// which may be empty). Null with the reason in `error` when the bytes do not fit the kind.
std::shared_ptr<Object> DecodeAsset(AssetType kind, const std::string& name, std::vector<uint8_t> bytes,
                                    std::string* error);
// A sprite over `texture` with the settings of a ".sprite" entry (empty: the whole picture).
std::shared_ptr<Sprite> MakeSprite(Texture2D* texture, const std::string& name, std::string_view settings,
                                   std::string* error);

}  // namespace engine
