#include "engine/assets/AssetKinds.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/reflect/Registry.h"

namespace engine {
namespace {
using json = nlohmann::json;

struct KindName {
    AssetType type;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {AssetType::Any, "Object"},
    {AssetType::GameObject, "GameObject"},
    {AssetType::Sprite, "Sprite"},
    {AssetType::Texture2D, "Texture2D"},
    {AssetType::TextAsset, "TextAsset"},
    {AssetType::Material, "Material"},
    {AssetType::AudioClip, "AudioClip"},
    {AssetType::AnimationClip, "AnimationClip"},
    {AssetType::AnimatorController, "RuntimeAnimatorController"},
    {AssetType::Font, "Font"},
    {AssetType::Manifest, "AssetBundleManifest"},
};

struct Suffix {
    const char* suffix;
    AssetType kind;
};
constexpr Suffix kSuffixes[] = {
    {".prefab", AssetType::GameObject},  {".png", AssetType::Texture2D},
    {".mat", AssetType::Material},       {".wav", AssetType::AudioClip},
    {".anim", AssetType::AnimationClip}, {".controller", AssetType::AnimatorController},
    {".ttf", AssetType::Font},           {".manifest", AssetType::Manifest},
};

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Little16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool ReadPng(Texture2D& t, std::string* error) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto& b = t.encoded;
    if (b.size() < 24 || std::memcmp(b.data(), kSignature, 8) != 0 ||
        std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return Fail(error, "not a PNG picture");
    t.width = static_cast<int32_t>(BigEndian32(b.data() + 16));
    t.height = static_cast<int32_t>(BigEndian32(b.data() + 20));
    return true;
}

bool ReadWav(AudioClip& clip, std::string* error) {
    const auto& b = clip.data;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF/WAVE file");
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const uint32_t size = Little32(b.data() + at + 4);
        const uint8_t* body = b.data() + at + 8;
        if (size > b.size() - at - 8) return Fail(error, "truncated RIFF chunk");
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            clip.channels = Little16(body + 2);
            clip.frequency = static_cast<int32_t>(Little32(body + 4));
            clip.bitsPerSample = Little16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!haveFormat || clip.channels == 0 || clip.bitsPerSample < 8)
                return Fail(error, "data before format");
            clip.samples = static_cast<int32_t>(
                size / (static_cast<uint32_t>(clip.channels) * (clip.bitsPerSample / 8)));
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return Fail(error, "no sample data");
}

Value JsonToValue(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    if (v.is_array()) {
        bool numbers = !v.empty() && v.size() <= 4;
        for (const auto& e : v) numbers = numbers && e.is_number();
        if (numbers && v.size() == 4)
            return Color{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
        if (numbers && v.size() == 3) return Vector3{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
        if (numbers && v.size() == 2) return Vector2{v[0].get<float>(), v[1].get<float>()};
        ValueList list;
        for (const auto& e : v) list.push_back(JsonToValue(e));
        return Value(std::move(list));
    }
    return Value();
}

float Number(const json& doc, const char* key, float def) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<float>() : def;
}

json ParseObject(const std::vector<uint8_t>& bytes, const char* what, std::string* error) {
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Fail(error, std::string(what) + " is not a JSON object");
        return json();
    }
    return doc;
}
}  // namespace

const char* AssetTypeName(AssetType type) {
    for (const auto& k : kKindNames)
        if (k.type == type) return k.name;
    return "Object";
}

std::optional<AssetType> AssetTypeFromName(std::string_view name) {
    for (const auto& k : kKindNames)
        if (name == k.name) return k.type;
    if (name == "Texture") return AssetType::Texture2D;
    return std::nullopt;
}

AssetEntry ClassifyEntry(std::string_view entry) {
    AssetEntry out;
    const size_t slash = entry.rfind('/');
    const size_t dot = entry.rfind('.');
    const bool hasSuffix = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    out.name = std::string(hasSuffix ? entry.substr(0, dot) : entry);
    if (!hasSuffix) return out;
    const std::string_view suffix = entry.substr(dot);
    if (suffix == ".sprite") {
        out.metadata = true;
        return out;
    }
    for (const auto& s : kSuffixes)
        if (suffix == s.suffix) out.kind = s.kind;
    return out;
}

bool KindServes(AssetType kind, AssetType wanted) {
    if (wanted == AssetType::Any || wanted == kind) return true;
    return kind == AssetType::Texture2D && wanted == AssetType::Sprite;
}

std::shared_ptr<Object> DecodeAsset(AssetType kind, const std::string& name, std::vector<uint8_t> bytes,
                                    std::string* error) {
    std::shared_ptr<Object> out;
    switch (kind) {
        case AssetType::Texture2D: {
            auto t = std::make_shared<Texture2D>();
            t->encoded = std::move(bytes);
            if (!ReadPng(*t, error)) return nullptr;
            out = t;
            break;
        }
        case AssetType::AudioClip: {
            auto a = std::make_shared<AudioClip>();
            a->data = std::move(bytes);
            if (!ReadWav(*a, error)) return nullptr;
            out = a;
            break;
        }
        case AssetType::Material: {
            json doc = ParseObject(bytes, "material", error);
            if (doc.is_null()) return nullptr;
            auto m = std::make_shared<Material>();
            m->shader = doc.value("shader", std::string());
            if (doc.contains("properties") && doc["properties"].is_object())
                for (auto it = doc["properties"].begin(); it != doc["properties"].end(); ++it)
                    m->properties[it.key()] = JsonToValue(it.value());
            out = m;
            break;
        }
        case AssetType::AnimationClip: {
            json doc = ParseObject(bytes, "animation clip", error);
            if (doc.is_null()) return nullptr;
            auto a = std::make_shared<AnimationClip>();
            a->length = Number(doc, "length", 0);
            a->frameRate = Number(doc, "frameRate", 30);
            a->loop = doc.value("loop", false);
            a->document = std::string(bytes.begin(), bytes.end());
            out = a;
            break;
        }
        case AssetType::AnimatorController: {
            if (ParseObject(bytes, "animator controller", error).is_null()) return nullptr;
            auto c = std::make_shared<RuntimeAnimatorController>();
            c->document = std::string(bytes.begin(), bytes.end());
            out = c;
            break;
        }
        case AssetType::Font: {
            auto f = std::make_shared<Font>();
            f->data = std::move(bytes);
            out = f;
            break;
        }
        case AssetType::Manifest: {
            out = AssetBundleManifest::Parse(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
            if (!out) return nullptr;
            break;
        }
        case AssetType::TextAsset: {
            auto t = std::make_shared<TextAsset>();
            t->bytes = std::move(bytes);
            out = t;
            break;
        }
        default:
            Fail(error, "not a kind of its own");
            return nullptr;
    }
    out->set_name(name);
    return out;
}

std::shared_ptr<Sprite> MakeSprite(Texture2D* texture, const std::string& name, std::string_view settings,
                                   std::string* error) {
    auto s = std::make_shared<Sprite>();
    s->set_name(name);
    s->texture = Ref<Texture2D>(texture);
    s->rect = Rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
    if (!settings.empty()) {
        json doc = json::parse(settings, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            Fail(error, "sprite settings are not a JSON object");
            return nullptr;
        }
        auto four = [&](const char* key, float* out) {
            if (doc.contains(key) && doc[key].is_array() && doc[key].size() == 4)
                for (size_t i = 0; i < 4; ++i)
                    out[i] = doc[key][i].is_number() ? doc[key][i].get<float>() : 0;
        };
        float r[4] = {s->rect.x, s->rect.y, s->rect.width, s->rect.height};
        four("rect", r);
        s->rect = Rect{r[0], r[1], r[2], r[3]};
        float b[4] = {0, 0, 0, 0};
        four("border", b);
        s->border = Vector4{b[0], b[1], b[2], b[3]};
        if (doc.contains("pivot") && doc["pivot"].is_array() && doc["pivot"].size() == 2)
            s->pivot = Vector2{doc["pivot"][0].get<float>(), doc["pivot"][1].get<float>()};
        s->pixelsPerUnit = Number(doc, "pixelsPerUnit", 100);
    }
    return s;
}

namespace {
ClassRegistrar<TextAsset, Object> regText("TextAsset", [](ClassBuilder<TextAsset>& c) {
    c.inNamespace("Engine");
    c.property<std::string>("text", [](TextAsset* t) { return t->text(); });
    c.property<std::string>("bytes", [](TextAsset* t) { return t->text(); });
});
ClassRegistrar<Texture2D, Object> regTexture("Texture2D", [](ClassBuilder<Texture2D>& c) {
    c.inNamespace("Engine");
    c.field("width", &Texture2D::width);
    c.field("height", &Texture2D::height);
});
ClassRegistrar<Sprite, Object> regSprite("Sprite", [](ClassBuilder<Sprite>& c) {
    c.inNamespace("Engine");
    c.field("texture", &Sprite::texture);
    c.field("rect", &Sprite::rect);
    c.field("pivot", &Sprite::pivot);
    c.field("border", &Sprite::border);
    c.field("pixelsPerUnit", &Sprite::pixelsPerUnit);
});
ClassRegistrar<Material, Object> regMaterial("Material", [](ClassBuilder<Material>& c) {
    c.inNamespace("Engine");
    c.field("shader", &Material::shader);
});
ClassRegistrar<AudioClip, Object> regAudio("AudioClip", [](ClassBuilder<AudioClip>& c) {
    c.inNamespace("Engine");
    c.field("channels", &AudioClip::channels);
    c.field("frequency", &AudioClip::frequency);
    c.field("samples", &AudioClip::samples);
    c.property("length", &AudioClip::length);
});
ClassRegistrar<AnimationClip, Object> regClip("AnimationClip", [](ClassBuilder<AnimationClip>& c) {
    c.inNamespace("Engine");
    c.field("length", &AnimationClip::length);
    c.field("frameRate", &AnimationClip::frameRate);
});
ClassRegistrar<RuntimeAnimatorController, Object> regController(
    "RuntimeAnimatorController", [](ClassBuilder<RuntimeAnimatorController>& c) { c.inNamespace("Engine"); });
ClassRegistrar<Font, Object> regFont("Font", [](ClassBuilder<Font>& c) { c.inNamespace("Engine"); });
}  // namespace

}  // namespace engine
