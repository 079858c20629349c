#pragma once
// The kinds of asset a bundle holds, told apart by the entry's suffix, and the small
// classes that hold them once loaded. Templates are game objects kept in a scene that
// never runs (see AssetBundle); the other kinds are plain engine objects.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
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
    Shader,
};

// What a decoder is given: the entry's bytes and, for a kind made from another asset of the
// same name (a sprite from its picture), that asset and the text of its settings entry.
struct AssetSource {
    std::string name;
    std::vector<uint8_t> bytes;
    Object* base = nullptr;
    std::string_view settings;
};
// Makes the asset, or null with the reason in `error`. Bad bytes never throw: they are
// a damaged download, not a programming error.
using AssetDecoder = std::shared_ptr<Object> (*)(AssetSource& source, std::string* error);

// The resource map the packer lists a kind's assets in; `Written` kinds come from the packer
// itself and are refused among the sources.
enum class ResourceMapKind { None, Sprite, Template, Object, Written };

// One kind of asset. Adding a kind is its class, its enumerator and one row of the table in
// AssetKinds.cpp (in enumerator order); the bundles, the packer and the asset fuzz target read it.
struct AssetKind {
    AssetType type;
    const char* className;                        // the registered class ("Object" for Any)
    const char* suffix;                           // the entry suffix; null: no entries of its own
    AssetDecoder decode;                          // null: not made from bytes here (templates, Any)
    AssetType madeFrom = AssetType::Any;          // made from the asset of this kind of the same name
    const char* settingsSuffix = nullptr;         // the side entry with its settings (".sprite")
    ResourceMapKind map = ResourceMapKind::None;  // where the packer lists its assets
    const char* alias = nullptr;                  // another class name scripts may ask for
};
// Every kind, in enumerator order. Entries with no known suffix are text assets.
std::span<const AssetKind> AssetKinds();
const AssetKind& KindInfo(AssetType type);

// The registered class name of a kind ("GameObject", "Sprite", ..., "Object" for Any).
const char* AssetTypeName(AssetType type);
// The kind of a class name; none for names that are no asset kind.
std::optional<AssetType> AssetTypeFromName(std::string_view name);

// How an archive entry is read: its asset name (the entry name without the suffix) and kind.
struct AssetEntry {
    std::string name;
    AssetType kind = AssetType::TextAsset;
    // A settings entry beside another asset, no asset of its own; `kind` is the kind it
    // sets up (a ".sprite" entry: Sprite).
    bool metadata = false;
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
    // RGBA pixels, bottom row first, held only while scripts read or write them (decoded from
    // `encoded` on the first read; a texture made empty starts with them). What draws is
    // uploaded again whenever `version` moves (Apply, LoadImage).
    std::vector<uint8_t> pixels;
    uint32_t version = 0;
    int32_t format = 4;      // 4: RGBA32, 3: RGB24 (alpha always opaque)
    int32_t filterMode = 1;  // 0: point, 1: bilinear, 2: trilinear (drawn as bilinear)
    int32_t wrapMode = 1;    // 0: repeat, 1: clamp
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

// A game's shader: its name as materials give it, GLSL ES 3.00 sources, blend and the
// defaults of its inputs (a number, or a list of up to four). The renderer adds it to its
// shaders the first time a material names it.
class Shader : public Object {
public:
    static const char* StaticClassName() { return "Shader"; }
    const std::string& name() const override { return shaderName.empty() ? name_ : shaderName; }
    std::string shaderName;
    std::string blend = "alpha";  // "opaque", "alpha", "premultiplied", "additive" or "multiply"
    std::string vertex;           // empty: the common vertex stage
    std::string fragment;
    std::map<std::string, Value> defaults;
    // The shaders loaded from bundles that are still alive, oldest first (read on the main
    // thread; bundles decode on their reader thread, which adds).
    static std::vector<std::shared_ptr<Shader>> Loaded();
    static void AddLoaded(const std::shared_ptr<Shader>& shader);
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

// Makes an asset of `kind` through its row's decoder and names it; null with the reason in
// `error` when the bytes do not fit the kind (or the kind is not made from bytes).
std::shared_ptr<Object> DecodeAsset(AssetType kind, AssetSource source, std::string* error);

}  // namespace engine
