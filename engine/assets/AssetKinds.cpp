/*
 * Defines the kinds of asset and turns an entry's bytes into an object of one of them. One
 * constant table holds a row per kind, and the look-ups by type, by class name and by suffix are
 * answered from it. DecodeAsset calls the row's decoder, which checks the input, fills a new
 * object and gives null with a reason when the data is damaged. Decoders that keep the bytes move
 * them out of the source. Their one piece of shared state is the list of live shaders, which a
 * mutex guards.
 */
#include "engine/assets/AssetKinds.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <iterator>

#include <nlohmann/json.hpp>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/reflect/Registry.h"

namespace engine {
namespace {
using json = nlohmann::json;

// PNG stores the high byte first: 00 00 02 00 is 512. The bytes are widened before the shift,
// because a byte promoted to int and shifted by 24 could reach the sign bit. The caller makes sure
// that four bytes can be read.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// RIFF stores the low byte first: 44 AC 00 00 is 44100.
uint32_t Little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Little16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Returns false so that a check can report and leave in one statement. `error` may be null.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Reads the size from the header alone; the pixels stay compressed in `encoded`.
bool ReadPng(Texture2D& t, std::string* error) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto& b = t.encoded;
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of "IHDR", then
    // the width at 16 and the height at 20. The size is tested first because the comparisons read
    // without a check of their own.
    if (b.size() < 24 || std::memcmp(b.data(), kSignature, 8) != 0 ||
        std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return Fail(error, "not a PNG picture");
    t.width = static_cast<int32_t>(BigEndian32(b.data() + 16));
    t.height = static_cast<int32_t>(BigEndian32(b.data() + 20));
    return true;
}

// Walks the chunks up to the first "data" chunk and skips those it has no use for. It fills the
// clip as it goes, so after a failure some fields may be set; DecodeAudio then drops the clip.
bool ReadWav(AudioClip& clip, std::string* error) {
    const auto& b = clip.data;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF/WAVE file");
    size_t at = 12;
    bool haveFormat = false;
    // A chunk is a tag of 4 bytes, a size of 4 bytes and the body. The first one follows the 12
    // bytes of the file header.
    while (at + 8 <= b.size()) {
        const uint32_t size = Little32(b.data() + at + 4);
        const uint8_t* body = b.data() + at + 8;
        // The subtraction cannot wrap, since the loop has shown that at + 8 fits. Adding a size
        // near 4 GiB to `at` could, where size_t has 32 bits.
        if (size > b.size() - at - 8) return Fail(error, "truncated RIFF chunk");
        // The last field read ends at byte 16 of the body, so a shorter format chunk is passed
        // over and haveFormat stays false.
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            clip.channels = Little16(body + 2);
            clip.frequency = static_cast<int32_t>(Little32(body + 4));
            clip.bitsPerSample = Little16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // These tests keep the divisor below from being zero: with fewer than 8 bits,
            // bitsPerSample / 8 is 0.
            if (!haveFormat || clip.channels == 0 || clip.bitsPerSample < 8)
                return Fail(error, "data before format");
            // Samples are counted per channel: 176400 bytes of 16-bit stereo are 176400 / (2 * 2)
            // = 44100.
            clip.samples = static_cast<int32_t>(
                size / (static_cast<uint32_t>(clip.channels) * (clip.bitsPerSample / 8)));
            return true;
        }
        // RIFF pads a body of odd size with one byte: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return Fail(error, "no sample data");
}

// Material properties nest lists in lists; deeper than this is no material but a forged
// document (and would recurse without bound).
constexpr int kMaxPropertyDepth = 32;

// Lists of two, three or four numbers become a Vector2, a Vector3 or a Color. Other lists become a
// ValueList: [5] is a list of one number, [[0,1],[2,3]] a list of two Vector2. Null and objects
// become an empty Value and still count as success, so false means only that the nesting went past
// the limit.
bool JsonToValue(const json& v, Value& out, int depth) {
    if (depth > kMaxPropertyDepth) return false;
    if (v.is_boolean()) {
        out = v.get<bool>();
    } else if (v.is_number_integer()) {
        // Has to be tested before is_number, which is true for integers as well.
        out = v.get<int64_t>();
    } else if (v.is_number()) {
        out = v.get<double>();
    } else if (v.is_string()) {
        out = v.get<std::string>();
    } else if (v.is_array()) {
        bool numbers = !v.empty() && v.size() <= 4;
        for (const auto& e : v) numbers = numbers && e.is_number();
        if (numbers && v.size() == 4) {
            out = Color{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
        } else if (numbers && v.size() == 3) {
            out = Vector3{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
        } else if (numbers && v.size() == 2) {
            out = Vector2{v[0].get<float>(), v[1].get<float>()};
        } else {
            ValueList list;
            for (const auto& e : v) {
                Value item;
                if (!JsonToValue(e, item, depth + 1)) return false;
                list.push_back(std::move(item));
            }
            out = Value(std::move(list));
        }
    } else {
        out = Value();
    }
    return true;
}

// The settings documents (materials, clips, sprite settings): every key is optional, but a
// key that is present must have its type, or the asset is damaged.
class Fields {
public:
    // Keeps a reference to the document and the pointer `what`, so both must outlive this object.
    // A decoder reads its keys first and asks ok() before it hands out a result.
    Fields(const json& doc, const char* what, std::string* error) : doc_(doc), what_(what), error_(error) {}
    bool ok() const { return ok_; }

    float Number(const char* key, float def) {
        auto it = doc_.find(key);
        if (it == doc_.end()) return def;
        // The comma runs Wrong and then returns the default, so the decoder carries on with a
        // usable value while the failure shows in ok().
        if (!it->is_number()) return Wrong(key, "a number"), def;
        return it->get<float>();
    }
    bool Bool(const char* key, bool def) {
        auto it = doc_.find(key);
        if (it == doc_.end()) return def;
        if (!it->is_boolean()) return Wrong(key, "true or false"), def;
        return it->get<bool>();
    }
    std::string String(const char* key) {
        auto it = doc_.find(key);
        if (it == doc_.end()) return std::string();
        if (!it->is_string()) return Wrong(key, "a string"), std::string();
        return it->get<std::string>();
    }
    // `n` numbers into `out` (left as they are when the key is absent).
    void Numbers(const char* key, size_t n, float* out) {
        auto it = doc_.find(key);
        if (it == doc_.end()) return;
        // The elements are checked before the first one is stored, so a bad list leaves `out` as
        // it was. The message below covers lengths two and four; another length needs its own
        // wording.
        bool fits = it->is_array() && it->size() == n;
        for (size_t i = 0; fits && i < n; ++i) fits = (*it)[i].is_number();
        if (!fits) return Wrong(key, n == 2 ? "a list of two numbers" : "a list of four numbers");
        for (size_t i = 0; i < n; ++i) out[i] = (*it)[i].get<float>();
    }
    const json* Map(const char* key) {
        auto it = doc_.find(key);
        if (it == doc_.end()) return nullptr;
        if (!it->is_object()) return Wrong(key, "an object"), nullptr;
        return &*it;
    }
    void Fail(std::string why) {
        // Only the first failure reaches `error`; later ones may merely follow from it. The
        // qualified name is needed because this member hides the free function Fail.
        if (ok_) ::engine::Fail(error_, std::move(why));
        ok_ = false;
    }

private:
    void Wrong(const char* key, const char* type) {
        Fail(std::string(what_) + ": \"" + key + "\" is not " + type);
    }
    const json& doc_;
    const char* what_;
    std::string* error_;
    bool ok_ = true;
};

// A null document stands for failure, with the reason already reported. An empty object is not
// null and passes, which is right for documents whose keys are optional.
json ParseObject(const uint8_t* data, size_t size, const char* what, std::string* error) {
    json doc = json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Fail(error, std::string(what) + " is not a JSON object");
        return json();
    }
    return doc;
}
json ParseObject(const std::vector<uint8_t>& bytes, const char* what, std::string* error) {
    return ParseObject(bytes.data(), bytes.size(), what, error);
}

// ---- the decoders, one per kind made from bytes ----

std::shared_ptr<Object> DecodeTexture(AssetSource& in, std::string* error) {
    auto t = std::make_shared<Texture2D>();
    // Moved in before the check, because ReadPng reads the texture's own bytes.
    t->encoded = std::move(in.bytes);
    if (!ReadPng(*t, error)) return nullptr;
    return t;
}

std::shared_ptr<Object> DecodeSprite(AssetSource& in, std::string* error) {
    // A null base gives null here too, so one test covers a missing picture and an asset of
    // another kind.
    auto* texture = dynamic_cast<Texture2D*>(in.base);
    if (!texture) {
        Fail(error, "a sprite needs its picture");
        return nullptr;
    }
    auto s = std::make_shared<Sprite>();
    s->texture = Ref<Texture2D>(texture);
    // The whole picture is the default rectangle, used as it is without settings and as the
    // starting value with them.
    s->rect = Rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
    if (in.settings.empty()) return s;
    json doc = ParseObject(reinterpret_cast<const uint8_t*>(in.settings.data()), in.settings.size(),
                           "sprite settings", error);
    if (doc.is_null()) return nullptr;
    Fields f(doc, "sprite settings", error);
    // The locals start from the defaults, so an absent key changes nothing. The sprite takes them
    // over only after ok() has confirmed the whole document.
    float r[4] = {s->rect.x, s->rect.y, s->rect.width, s->rect.height};
    f.Numbers("rect", 4, r);
    float b[4] = {0, 0, 0, 0};
    f.Numbers("border", 4, b);
    float p[2] = {s->pivot.x, s->pivot.y};
    f.Numbers("pivot", 2, p);
    const float ppu = f.Number("pixelsPerUnit", 100);
    if (!f.ok()) return nullptr;
    s->rect = Rect{r[0], r[1], r[2], r[3]};
    s->border = Vector4{b[0], b[1], b[2], b[3]};
    s->pivot = Vector2{p[0], p[1]};
    s->pixelsPerUnit = ppu;
    return s;
}

std::shared_ptr<Object> DecodeText(AssetSource& in, std::string*) {
    auto t = std::make_shared<TextAsset>();
    t->bytes = std::move(in.bytes);
    return t;
}

std::shared_ptr<Object> DecodeMaterial(AssetSource& in, std::string* error) {
    json doc = ParseObject(in.bytes, "material", error);
    if (doc.is_null()) return nullptr;
    Fields f(doc, "material", error);
    auto m = std::make_shared<Material>();
    // Stored as a name; no shader is looked up here, and an absent key leaves the name empty.
    m->shader = f.String("shader");
    if (const json* props = f.Map("properties"))
        for (auto it = props->begin(); it != props->end(); ++it)
            if (!JsonToValue(it.value(), m->properties[it.key()], 0))
                f.Fail("material: property \"" + it.key() + "\" nests too deep");
    if (!f.ok()) return nullptr;
    return m;
}

std::shared_ptr<Object> DecodeShader(AssetSource& in, std::string* error) {
    json doc = ParseObject(in.bytes, "shader", error);
    if (doc.is_null()) return nullptr;
    Fields f(doc, "shader", error);
    auto s = std::make_shared<Shader>();
    s->shaderName = f.String("name");
    s->vertex = f.String("vertex");
    s->fragment = f.String("fragment");
    // String gives an empty string for an absent key, which would wipe out the blend a new Shader
    // starts with, so the key is looked for first.
    if (doc.contains("blend")) s->blend = f.String("blend");
    if (f.ok() && s->shaderName.empty()) f.Fail("shader: no \"name\"");
    if (f.ok() && s->fragment.empty()) f.Fail("shader: no \"fragment\" source");
    static constexpr const char* kBlends[] = {"opaque", "alpha", "premultiplied", "additive", "multiply"};
    if (f.ok() && std::find(std::begin(kBlends), std::end(kBlends), s->blend) == std::end(kBlends))
        f.Fail("shader: \"blend\" \"" + s->blend + "\" is none of opaque, alpha, premultiplied, additive, multiply");
    if (const json* defaults = f.Map("defaults"))
        for (auto it = defaults->begin(); f.ok() && it != defaults->end(); ++it) {
            const json& v = it.value();
            // A default is a number or a flat list of one to four numbers; an empty list, a string
            // or a nested list fails.
            bool fits = v.is_number() || (v.is_array() && !v.empty() && v.size() <= 4);
            for (size_t i = 0; fits && v.is_array() && i < v.size(); ++i) fits = v[i].is_number();
            if (!fits) {
                f.Fail("shader: default \"" + it.key() + "\" is not a number or a list of up to four");
                break;
            }
            // The result can be ignored: the check above lets through one level of list at most,
            // far below the nesting limit.
            JsonToValue(v, s->defaults[it.key()], 0);
        }
    if (!f.ok()) return nullptr;
    // Comes after the last check, so a shader that failed is never listed. The list holds it
    // weakly, and the returned pointer is what keeps it alive.
    Shader::AddLoaded(s);
    return s;
}

std::shared_ptr<Object> DecodeAudio(AssetSource& in, std::string* error) {
    auto a = std::make_shared<AudioClip>();
    a->data = std::move(in.bytes);
    if (!ReadWav(*a, error)) return nullptr;
    return a;
}

std::shared_ptr<Object> DecodeClip(AssetSource& in, std::string* error) {
    json doc = ParseObject(in.bytes, "animation clip", error);
    if (doc.is_null()) return nullptr;
    Fields f(doc, "animation clip", error);
    auto a = std::make_shared<AnimationClip>();
    a->length = f.Number("length", 0);
    a->frameRate = f.Number("frameRate", 30);
    a->loop = f.Bool("loop", false);
    if (!f.ok()) return nullptr;
    // The whole document is kept as text beside the three keys read from it. ParseObject only
    // looked at the bytes, so they are still in place.
    a->document = std::string(in.bytes.begin(), in.bytes.end());
    return a;
}

std::shared_ptr<Object> DecodeController(AssetSource& in, std::string* error) {
    // Checks no more than that the bytes are a JSON object; the parsed form is dropped and the
    // text is stored.
    if (ParseObject(in.bytes, "animator controller", error).is_null()) return nullptr;
    auto c = std::make_shared<RuntimeAnimatorController>();
    c->document = std::string(in.bytes.begin(), in.bytes.end());
    return c;
}

std::shared_ptr<Object> DecodeFont(AssetSource& in, std::string*) {
    auto f = std::make_shared<Font>();
    f->data = std::move(in.bytes);
    return f;
}

std::shared_ptr<Object> DecodeManifest(AssetSource& in, std::string* error) {
    // The view borrows the bytes, which DecodeAsset's source keeps alive until Parse has returned.
    return AssetBundleManifest::Parse(
        std::string_view(reinterpret_cast<const char*>(in.bytes.data()), in.bytes.size()), error);
}

using M = ResourceMapKind;
// The kinds, in enumerator order. Templates have no decoder: the template loader builds them
// into the template scene. Entries of no suffix listed here are text assets.
// clang-format off
constexpr AssetKind kKinds[] = {
//   type                           class name                   suffix         decoder            made from             settings   map          alias
    {AssetType::Any,                "Object",                    nullptr,       nullptr},
    {AssetType::GameObject,         "GameObject",                ".prefab",     nullptr,           {},                   nullptr,   M::Template},
    {AssetType::Sprite,             "Sprite",                    nullptr,       &DecodeSprite,     AssetType::Texture2D, ".sprite"},
    {AssetType::Texture2D,          "Texture2D",                 ".png",        &DecodeTexture,    {},                   nullptr,   M::Sprite,   "Texture"},
    {AssetType::TextAsset,          "TextAsset",                 nullptr,       &DecodeText,       {},                   nullptr,   M::Object},
    {AssetType::Material,           "Material",                  ".mat",        &DecodeMaterial,   {},                   nullptr,   M::Object},
    {AssetType::AudioClip,          "AudioClip",                 ".wav",        &DecodeAudio,      {},                   nullptr,   M::Object},
    {AssetType::AnimationClip,      "AnimationClip",             ".anim",       &DecodeClip,       {},                   nullptr,   M::Object},
    {AssetType::AnimatorController, "RuntimeAnimatorController", ".controller", &DecodeController, {},                   nullptr,   M::Object},
    {AssetType::Font,               "Font",                      ".ttf",        &DecodeFont,       {},                   nullptr,   M::Object},
    {AssetType::Manifest,           "AssetBundleManifest",       ".manifest",   &DecodeManifest,   {},                   nullptr,   M::Written},
    {AssetType::Shader,             "Shader",                    ".shader",     &DecodeShader,     {},                   nullptr,   M::Object},
};
// clang-format on
constexpr bool InEnumeratorOrder() {
    // KindInfo uses the enumerator as an index, so a row out of place would give a kind the name
    // and decoder of another. As a constant expression, this check costs nothing at run time.
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<size_t>(kKinds[i].type) != i) return false;
    return true;
}
static_assert(InEnumeratorOrder(), "one row per AssetType, in enumerator order");
// The order check cannot notice rows missing at the end, so the count is compared too. It is
// measured against Shader, the last row; a kind appended after it has to take its place here.
static_assert(std::size(kKinds) == static_cast<size_t>(AssetType::Shader) + 1, "a kind without its row");
}  // namespace

std::span<const AssetKind> AssetKinds() {
    return kKinds;
}

// A value outside the table gets the row of Any, which has no decoder, so there is a valid row to
// refer to for whatever value comes in.
const AssetKind& KindInfo(AssetType type) {
    const auto i = static_cast<size_t>(type);
    return i < std::size(kKinds) ? kKinds[i] : kKinds[0];
}

const char* AssetTypeName(AssetType type) {
    return KindInfo(type).className;
}

// "Texture" finds Texture2D through its alias, and "Object" gives Any. Upper and lower case must
// match.
std::optional<AssetType> AssetTypeFromName(std::string_view name) {
    for (const auto& k : kKinds)
        if (name == k.className || (k.alias && name == k.alias)) return k.type;
    return std::nullopt;
}

// "ui/icon.png" becomes "ui/icon" of kind Texture2D, and "ui/icon.sprite" becomes the same name of
// kind Sprite, marked as metadata; the shared name is what pairs a picture with its settings. A
// suffix that no row lists is cut off as well, and the kind keeps its default.
AssetEntry ClassifyEntry(std::string_view entry) {
    AssetEntry out;
    const size_t slash = entry.rfind('/');
    const size_t dot = entry.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no suffix and keeps its
    // full name.
    const bool hasSuffix = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    out.name = std::string(hasSuffix ? entry.substr(0, dot) : entry);
    if (!hasSuffix) return out;
    const std::string_view suffix = entry.substr(dot);
    for (const auto& k : kKinds) {
        if (k.suffix && suffix == k.suffix) {
            out.kind = k.type;
        } else if (k.settingsSuffix && suffix == k.settingsSuffix) {
            out.kind = k.type;
            out.metadata = true;
        }
    }
    return out;
}

// Works in one direction: a Texture2D entry serves a request for a Sprite, but a Sprite does not
// serve one for a Texture2D.
bool KindServes(AssetType kind, AssetType wanted) {
    if (wanted == AssetType::Any || wanted == kind) return true;
    // Rows without a base have Any in madeFrom. Without the second test, a kind of Any would match
    // them and seem to serve them.
    return KindInfo(wanted).madeFrom == kind && kind != AssetType::Any;
}

namespace {
// Weak, so the list never keeps a shader alive; checked for expiry on either thread.
std::mutex g_shadersMutex;
std::vector<std::weak_ptr<Shader>> g_shaders;
// The caller must hold g_shadersMutex, as this changes the list.
void ForgetExpired() {
    std::erase_if(g_shaders, [](const std::weak_ptr<Shader>& s) { return s.expired(); });
}
}  // namespace

std::vector<std::shared_ptr<Shader>> Shader::Loaded() {
    std::lock_guard lock(g_shadersMutex);
    ForgetExpired();
    std::vector<std::shared_ptr<Shader>> alive;
    // The last owner may let go between the sweep and this loop, so lock() decides for each
    // shader. The result holds owning pointers, which keep the shaders alive while the caller has
    // them.
    for (const auto& s : g_shaders)
        if (auto held = s.lock()) alive.push_back(std::move(held));
    return alive;
}

void Shader::AddLoaded(const std::shared_ptr<Shader>& shader) {
    std::lock_guard lock(g_shadersMutex);
    // Sweeping at each addition keeps the list from growing with shaders that are long gone.
    ForgetExpired();
    g_shaders.push_back(shader);
}

// The source is taken by value and passed on by reference, so a decoder can move the bytes out,
// while the name is still there for set_name. An exception from a decoder passes through to the
// caller; AssetBundle::Finish catches it.
std::shared_ptr<Object> DecodeAsset(AssetType kind, AssetSource source, std::string* error) {
    const AssetKind& k = KindInfo(kind);
    // True for Any and GameObject, and so for values outside the table, which KindInfo maps to
    // Any.
    if (!k.decode) {
        Fail(error, std::string(k.className) + " is not made from bytes");
        return nullptr;
    }
    std::shared_ptr<Object> out = k.decode(source, error);
    if (out) out->set_name(source.name);
    return out;
}

namespace {
// Texture2D, Sprite and Material register with their operations in engine/render.
ClassRegistrar<TextAsset, Object> regText("TextAsset", [](ClassBuilder<TextAsset>& c) {
    c.inNamespace("Engine");
    c.property<std::string>("text", [](TextAsset* t) { return t->text(); });
    c.property<std::string>("bytes", [](TextAsset* t) { return t->text(); });
});
// Registers the clip's format and length; bitsPerSample and the raw data are not among the
// registered members.
ClassRegistrar<AudioClip, Object> regAudio("AudioClip", [](ClassBuilder<AudioClip>& c) {
    c.inNamespace("Engine");
    c.field("channels", &AudioClip::channels);
    c.field("frequency", &AudioClip::frequency);
    c.field("samples", &AudioClip::samples);
    c.property("length", &AudioClip::length);
});
// `loop` and the document text are not registered, so reflection sees only the length and the
// frame rate.
ClassRegistrar<AnimationClip, Object> regClip("AnimationClip", [](ClassBuilder<AnimationClip>& c) {
    c.inNamespace("Engine");
    c.field("length", &AnimationClip::length);
    c.field("frameRate", &AnimationClip::frameRate);
});
// This class and Font register no members, only the class itself and its namespace.
ClassRegistrar<RuntimeAnimatorController, Object> regController(
    "RuntimeAnimatorController", [](ClassBuilder<RuntimeAnimatorController>& c) { c.inNamespace("Engine"); });
ClassRegistrar<Font, Object> regFont("Font", [](ClassBuilder<Font>& c) { c.inNamespace("Engine"); });
}  // namespace

}  // namespace engine
