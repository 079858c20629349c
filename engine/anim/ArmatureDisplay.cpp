/*
 * Plays an armature's animation and works out where its slots are in the world. Start or Play
 * picks an animation index, Update moves time_ on, and Slots computes the poses from both afresh
 * on each call. The armature comes from the shared cache on first need, or directly from SetData.
 * Until an animation is picked, Slots gives the set-up pose.
 */
#include "engine/anim/ArmatureDisplay.h"

#include <cmath>

#include "engine/anim/ArmatureDataCache.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {
constexpr float kDegrees = 3.14159265358979f / 180.0f;

struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // A point goes through `o` first and then through this: a move by 10 times a scale of 2 takes
    // x = 1 to 12.
    Affine operator*(const Affine& o) const {  // this after o
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    // Scales, then turns, then moves. Of(0, 0, 90, 2, 1) gives a = 0, b = 2, c = -1, d = 0 up to
    // rounding, so the point (1, 0) lands on (0, 2).
    static Affine Of(float x, float y, float rotationDeg, float sx, float sy) {
        const float cs = std::cos(rotationDeg * kDegrees), sn = std::sin(rotationDeg * kDegrees);
        return {cs * sx, sn * sx, -sn * sy, cs * sy, x, y};
    }
};

// Holds the first key before its time and the last key after its own, and blends linearly in
// between: x = 0 at time 1 and x = 10 at time 3 give 2.5 at t = 1.5. Rotation is blended as a
// plain number, so 350 to 10 passes through 180.
ArmatureBoneKey SampleKeys(const std::vector<ArmatureBoneKey>& keys, float t) {
    if (keys.empty()) return {};
    if (t <= keys.front().time) return keys.front();
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const auto& k0 = keys[i];
        const auto& k1 = keys[i + 1];
        if (t >= k1.time) continue;
        const float span = k1.time - k0.time;
        const float u = span > 0 ? (t - k0.time) / span : 1;
        auto lerp = [u](float p, float q) { return p + (q - p) * u; };
        return {t,
                lerp(k0.x, k1.x),
                lerp(k0.y, k1.y),
                lerp(k0.rotation, k1.rotation),
                lerp(k0.scaleX, k1.scaleX),
                lerp(k0.scaleY, k1.scaleY)};
    }
    return keys.back();
}
}  // namespace

// looked_ is set before the lookup, so an absent or unparsable text is tried once and not on each
// call.
const ArmatureData* ArmatureDisplay::data() {
    if (!data_ && !looked_) {
        looked_ = true;
        if (TextAsset* text = armatureData.get()) data_ = ArmatureDataCache::Get(text->name(), text->text());
    }
    return data_.get();
}

// The animation index belongs to the old data, so it is dropped. Setting looked_ keeps a null
// given here from falling back to the text asset.
void ArmatureDisplay::SetData(std::shared_ptr<const ArmatureData> data) {
    data_ = std::move(data);
    looked_ = true;
    animation_ = -1;
    playing_ = false;
}

// An animation already picked by an earlier Play is kept.
void ArmatureDisplay::Start() {
    const ArmatureData* d = data();
    if (!d || animation_ >= 0) return;
    const std::string& name = animationName.empty() ? d->defaultAnimation : animationName;
    if (!name.empty()) Play(name);
}

// On failure the animation that was playing goes on undisturbed.
bool ArmatureDisplay::Play(const std::string& name) {
    const ArmatureData* d = data();
    const int a = d ? d->FindAnimation(name) : -1;
    if (a < 0) {
        Debug::LogWarning("ArmatureDisplay on '" + gameObject()->name() + "': no animation '" + name + "'");
        return false;
    }
    animation_ = a;
    time_ = 0;
    playing_ = true;
    return true;
}

std::string ArmatureDisplay::currentAnimation() const {
    return data_ && animation_ >= 0 ? data_->animations[static_cast<size_t>(animation_)].name : std::string();
}

// A looping animation lets time_ run on, and Slots wraps it. Otherwise time_ stops at the end with
// animation_ still set, so the last pose stays: with duration 1, 0.95 plus a step of 0.1 ends at
// 1.
void ArmatureDisplay::Update() {
    if (!playing_ || animation_ < 0 || !data_) return;
    time_ += Time::deltaTime * timeScale;
    const auto& anim = data_->animations[static_cast<size_t>(animation_)];
    if (!anim.loop && time_ >= anim.duration) {
        time_ = anim.duration;
        playing_ = false;
    }
}

std::vector<ArmatureSlotPose> ArmatureDisplay::Slots() {
    std::vector<ArmatureSlotPose> out;
    const ArmatureData* d = data();
    if (!d) return out;
    const ArmatureAnimation* anim =
        animation_ >= 0 ? &d->animations[static_cast<size_t>(animation_)] : nullptr;
    float t = time_;
    // Time 2.5 with duration 1 samples at 0.5. Duration 0 is left out because fmod by zero gives
    // NaN.
    if (anim && anim->loop && anim->duration > 0) t = std::fmod(t, anim->duration);
    std::vector<Affine> world(d->bones.size());
    // Parents come before their children, so a parent's pose is ready when it is needed. Data
    // given to SetData must keep that order too, with one boneKeys list per bone.
    for (size_t i = 0; i < d->bones.size(); ++i) {
        const ArmatureBone& b = d->bones[i];
        ArmatureBoneKey k = anim ? SampleKeys(anim->boneKeys[i], t) : ArmatureBoneKey{};
        const Affine local = Affine::Of(b.x + k.x, b.y + k.y, b.rotation + k.rotation, b.scaleX * k.scaleX,
                                        b.scaleY * k.scaleY);
        world[i] = b.parent >= 0 ? world[static_cast<size_t>(b.parent)] * local : local;
    }
    // The object's own transform on the x/y plane.
    const Transform* tr = transform();
    const Vector3 origin = tr->position();
    const Vector3 scale = tr->lossyScale();
    const float objectRotation = tr->eulerAngles().z;
    const Affine object = Affine::Of(origin.x, origin.y, objectRotation, scale.x, scale.y);
    for (const ArmatureSlot& s : d->slots) {
        const Affine m = object * world[static_cast<size_t>(s.bone)];
        ArmatureSlotPose p;
        p.slot = s.name;
        p.sprite = s.sprite;
        p.a = m.a, p.b = m.b, p.c = m.c, p.d = m.d, p.tx = m.tx, p.ty = m.ty;
        p.position = {m.tx, m.ty, origin.z};
        // The x column gives the rotation and the x scale, and the determinant carries mirroring
        // into y: a = 2, d = -3 with b and c at 0 gives scale (2, -3). Skew, as from a turned bone
        // under an uneven scale, survives just in the matrix fields.
        p.rotation = std::atan2(m.b, m.a) / kDegrees;
        const float det = m.a * m.d - m.b * m.c;
        const float sx = std::sqrt(m.a * m.a + m.b * m.b);
        p.scale = {sx, sx > 0 ? det / sx : 0};
        out.push_back(std::move(p));
    }
    return out;
}

namespace {
ClassRegistrar<ArmatureDisplay, MonoBehaviour> reg("ArmatureDisplay", [](ClassBuilder<ArmatureDisplay>& c) {
    c.inNamespace("Engine");
    c.field("armatureData", &ArmatureDisplay::armatureData);
    c.field("animationName", &ArmatureDisplay::animationName);
    c.field("sortingOrder", &ArmatureDisplay::sortingOrder);
    c.field("timeScale", &ArmatureDisplay::timeScale);
    c.method("Play", &ArmatureDisplay::Play);
    c.method("Stop", &ArmatureDisplay::Stop);
    c.property<bool>("isPlaying", [](ArmatureDisplay* a) { return a->isPlaying(); });
    c.property<std::string>("currentAnimation", [](ArmatureDisplay* a) { return a->currentAnimation(); });
});
ClassRegistrar<StaticClass> regCache("ArmatureDataCache", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("Clear", &ArmatureDataCache::Clear);
    c.staticMethod(
        "Count", +[] { return static_cast<int>(ArmatureDataCache::size()); });
});
}  // namespace
}  // namespace engine
