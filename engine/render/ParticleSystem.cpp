/*
 * Runs the particles from birth to death. Each late step goes through Advance, which ages the
 * particles, removes the dead, moves the rest, and only then works out how many new ones are owed
 * and hands that number to EmitNow; Emit reaches EmitNow directly. The living are always the first
 * count_ entries of the parallel arrays, so removing, clearing and capping come down to changing
 * count_. Play, Stop and Pause only set flags and clocks that the next Advance acts on, and both
 * emission and movement keep the bounds up to date for the renderer.
 */
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
constexpr float kGravity = -9.81f;
constexpr float kPi = 3.14159265358979f;

// Scrambles a seed so that neighbouring seeds give unrelated states. The result must not be 0,
// because the xorshift in Random would then return 0 forever; an input of 0 passes through every
// step as 0 and so takes the fallback.
uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x ? x : 0x9e3779b9U;
}

// Advanced by each new system, so systems created one after another start from different random
// states.
uint32_t g_autoSeed = 0x2545f491U;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

ParticleSystem::ParticleSystem() { state_ = Mix(g_autoSeed++); }

void ParticleSystem::Reseed() { state_ = Mix(randomSeed); }

// A 32-bit xorshift step, which never reaches 0 from a nonzero state. The top 24 bits are used
// because a float holds them exactly: the largest result is 16777215/16777216, still below 1.
float ParticleSystem::Random() {
    uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

// A count of zero or less is dropped. A burst timed before 0, or at or after the cycle's end, is
// stored but falls in no emission segment.
void ParticleSystem::AddBurst(float time, int count) {
    if (count > 0) bursts_.push_back({time, count});
}

size_t ParticleSystem::capacity() const {
    // Negative values are raised to 0 before the cast, which would otherwise turn them into a huge
    // size.
    return std::min(static_cast<size_t>(std::max(maxParticles, 0)), kParticleLimit);
}

// Makes room for `wanted` particles, or for as many as the cap allows. With arrays of 100 and 110
// wanted, the size becomes 150, or 120 if that is the cap. The arrays never shrink, and all of
// them must be resized together because one index addresses them all.
void ParticleSystem::Reserve(size_t wanted) {
    const size_t cap = capacity();
    if (count_ > cap) count_ = cap;
    wanted = std::min(wanted, cap);
    if (p_.px.size() >= wanted) return;
    // Grown by halves again, so the arrays settle after a few frames of a new effect.
    const size_t size = std::min(std::max(wanted, p_.px.size() + p_.px.size() / 2), cap);
    for (auto* v : {&p_.px, &p_.py, &p_.pz, &p_.vx, &p_.vy, &p_.vz, &p_.age, &p_.lifetime, &p_.size, &p_.rotation})
        v->resize(size);
    p_.color.resize(size);
}

void ParticleSystem::Awake() {
    // Starts this system alone; the ones below it are not touched here.
    if (playOnAwake) PlaySelf();
}

void ParticleSystem::LateUpdate() { Advance(Time::deltaTime); }

template <class F>
void ParticleSystem::ForEach(bool withChildren, F&& f) {
    // Without a game object there is no hierarchy to walk, so the call falls back to this system.
    if (!withChildren || !gameObject()) {
        f(*this);
        return;
    }
    // Inactive ones too: an effect played while part of it is hidden plays that part once shown.
    for (ParticleSystem* ps : gameObject()->GetComponentsInChildren<ParticleSystem>(true)) f(*ps);
}

void ParticleSystem::Play(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& ps) { ps.PlaySelf(); });
}

void ParticleSystem::Stop(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& ps) { ps.StopSelf(); });
}

void ParticleSystem::Pause(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& ps) { ps.PauseSelf(); });
}

void ParticleSystem::Clear(bool withChildren) {
    // The arrays keep their storage, and the clock and playing state go on, so a playing system
    // continues to emit.
    ForEach(withChildren, [](ParticleSystem& ps) { ps.count_ = 0; });
}

// Resuming a paused, playing system keeps its clock and the fraction of a particle owed. A system
// can also be paused without playing, when it only held leftover particles; it then starts from
// the beginning. Calling this on a system already playing changes nothing, even when a one-shot
// has finished emitting and waits for its last particles to die.
void ParticleSystem::PlaySelf() {
    if (paused_) {
        paused_ = false;
        if (playing_) return;
    }
    if (playing_) return;
    playing_ = emitting_ = true;
    time_ = 0;
    emitCarry_ = 0;
    seedPending_ = true;
}

void ParticleSystem::StopSelf() {
    // Clearing paused_ as well matters: Advance does nothing while paused, so the remaining
    // particles would otherwise hang in place.
    playing_ = emitting_ = paused_ = false;
    time_ = 0;
    emitCarry_ = 0;
}

void ParticleSystem::PauseSelf() {
    // An idle system with no particles has nothing to freeze and is not marked paused.
    if (playing_ || count_) paused_ = true;
}

Matrix4x4 ParticleSystem::emitterMatrix() const {
    const Transform* t = transform();
    if (!t) return Matrix4x4::identity();
    switch (scalingMode) {
        case ParticleSystemScalingMode::Hierarchy: {
            Matrix4x4 m;
            // Walks up to the root, putting each parent's matrix on the left so that it applies
            // after the child's. With a parent scaled by 2 and this object by 3, this mode scales
            // by 6, Local by 3 and Shape by 1. Multiplying whole matrices also keeps the skew that
            // a rotated child gets under an uneven parent scale.
            for (; t; t = t->parent()) m = Matrix4x4::TRS(t->localPosition(), t->localRotation(), t->localScale()) * m;
            return m;
        }
        case ParticleSystemScalingMode::Local:
            return Matrix4x4::TRS(t->position(), t->rotation(), t->localScale());
        case ParticleSystemScalingMode::Shape:
            break;
    }
    return Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one());
}

float ParticleSystem::sizeScale() const {
    const Transform* t = transform();
    if (!t || scalingMode == ParticleSystemScalingMode::Shape) return 1.0f;
    const Vector3 s = scalingMode == ParticleSystemScalingMode::Hierarchy ? t->lossyScale() : t->localScale();
    // Particles are flat squares, so z is left out and one factor stands for x and y: a scale of
    // (2, 4, 9) gives 3. Absolute values keep a mirrored object from yielding negative sizes.
    return (std::abs(s.x) + std::abs(s.y)) * 0.5f;
}

Matrix4x4 ParticleSystem::simulationToWorld() const {
    // World particles had the emitter's matrix applied at birth, so applying it again would move
    // them twice.
    return simulationSpace == ParticleSystemSimulationSpace::World ? Matrix4x4::identity() : emitterMatrix();
}

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    EmitNow(count, emitterMatrix(), sizeScale());
}

void ParticleSystem::EmitNow(int count, const Matrix4x4& emitter, float scale) {
    const size_t cap = capacity();
    // This must come before the subtraction below: maxParticles may have been lowered since, and
    // the unsigned difference would wrap round.
    if (count_ > cap) count_ = cap;
    // What does not fit is dropped, not owed for later: with a cap of 1000 and 990 living, a
    // request for 50 emits 10.
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), cap - count_);
    if (!n) return;
    Reserve(count_ + n);
    // The seed is taken at the first emission of a play, so settings made right after
    // Play (or after the creation hook played the effect) still count.
    if (seedPending_) {
        if (!useAutoRandomSeed) Reseed();
        seedPending_ = false;
    }
    const bool world = simulationSpace == ParticleSystemSimulationSpace::World;
    // In Shape mode the emitter matrix carries no scale, so the hierarchy's scale is applied to
    // the birth position alone, leaving speed and size as set.
    const bool scaledShape = scalingMode == ParticleSystemScalingMode::Shape && transform();
    const Vector3 shapeScale = scaledShape ? transform()->lossyScale() : Vector3::one();
    // The clamp stops short of 90 degrees, where the tangent has no finite value.
    const float tanAngle = std::tan(std::clamp(shapeAngle, 0.0f, 89.9f) * kPi / 180.0f);
    const Color32 colour = Color32::From(startColor);
    for (size_t k = 0; k < n; ++k) {
        Vector3 pos, dir;
        switch (shapeType) {
            case ParticleSystemShapeType::Circle: {
                // The square root spreads particles evenly over the disc's area: the inner half of
                // the radius holds a quarter of the area, and a draw of 0.25 lands exactly at half
                // the radius. Using the draw directly would crowd the centre.
                const float a = 2 * kPi * Random(), r = shapeRadius * std::sqrt(Random());
                dir = {std::cos(a), std::sin(a), 0};
                pos = dir * r;
                break;
            }
            case ParticleSystemShapeType::Cone: {
                const float a = 2 * kPi * Random(), d = std::sqrt(Random());
                // The same x and y set both the place and the slope, so a particle born at the
                // centre flies straight and one at the rim leans by the full angle. At 45 degrees
                // the tangent is 1, and a rim particle at x = 1 heads along (1, 0, 1).
                const float x = d * std::cos(a), y = d * std::sin(a);
                pos = {x * shapeRadius, y * shapeRadius, 0};
                dir = Vector3{x * tanAngle, y * tanAngle, 1};
                // Brought to length 1 so that slanted particles are no faster than straight ones;
                // z is 1 before this, so the length cannot be 0.
                dir = dir / dir.magnitude();
                break;
            }
            case ParticleSystemShapeType::Box:
                // A braced list is evaluated left to right, so x, y and z take their random
                // numbers in a fixed order and a fixed seed repeats the same effect.
                pos = {(Random() - 0.5f) * shapeBoxSize.x, (Random() - 0.5f) * shapeBoxSize.y,
                       (Random() - 0.5f) * shapeBoxSize.z};
                dir = Vector3::forward();
                break;
        }
        pos = Vector3::Scale(pos, shapeScale);
        Vector3 vel = dir * startSpeed;
        float size = startSize;
        // World particles take the emitter's position, turn and scale once, here. Local ones stay
        // unscaled because the renderer applies the matrix and sizeScale() when drawing.
        if (world) {
            pos = emitter.MultiplyPoint3x4(pos);
            vel = emitter.MultiplyVector(vel);
            size *= scale;
        }
        const size_t i = count_++;
        p_.px[i] = pos.x, p_.py[i] = pos.y, p_.pz[i] = pos.z;
        p_.vx[i] = vel.x, p_.vy[i] = vel.y, p_.vz[i] = vel.z;
        p_.age[i] = 0;
        // The start settings are copied into the particle, so changing them later affects only new
        // ones.
        p_.lifetime[i] = startLifetime;
        p_.size[i] = size;
        p_.rotation[i] = startRotation;
        p_.color[i] = colour;
        largest_ = std::max(largest_, size);
        // The first particle restarts the box; merging would keep the extent of particles already
        // cleared.
        if (count_ == 1) {
            boundsMin_ = boundsMax_ = pos;
        } else {
            boundsMin_ = {std::min(boundsMin_.x, pos.x), std::min(boundsMin_.y, pos.y), std::min(boundsMin_.z, pos.z)};
            boundsMax_ = {std::max(boundsMax_.x, pos.x), std::max(boundsMax_.y, pos.y), std::max(boundsMax_.z, pos.z)};
        }
    }
}

void ParticleSystem::Advance(float dt) {
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones.
    if (paused_ || !(dt > 0)) return;
    if (count_ > capacity()) count_ = capacity();
    const Matrix4x4 emitter = emitterMatrix();
    const bool world = simulationSpace == ParticleSystemSimulationSpace::World;
    // Gravity pulls down the world; local particles feel it in the emitter's space.
    Vector3 g{0, kGravity * gravityModifier, 0};
    // The inverse cancels what drawing applies later. In Local mode on an object scaled by 2, full
    // gravity becomes -4.905 here and shows as -9.81 in the world.
    if (!world && gravityModifier != 0) g = emitter.inverse().MultiplyVector(g);
    const float gx = g.x * dt, gy = g.y * dt, gz = g.z * dt;
    // These pointers hold only until EmitNow at the end of the step, which may resize the arrays.
    float* px = p_.px.data();
    float* py = p_.py.data();
    float* pz = p_.pz.data();
    float* vx = p_.vx.data();
    float* vy = p_.vy.data();
    float* vz = p_.vz.data();
    float* age = p_.age.data();
    const float* life = p_.lifetime.data();
    // The dead leave first (the last particle takes each one's place), then the living move.
    for (size_t i = 0; i < count_;) {
        age[i] += dt;
        if (age[i] < life[i]) {
            ++i;
            continue;
        }
        // The particle moved into slot i comes from the end and has not been aged yet, so i stays
        // put and the loop visits it next. With 5 living and slot 1 dying, entry 4 moves to slot 1
        // and 4 remain. Particle order is therefore not kept.
        const size_t last = --count_;
        px[i] = px[last], py[i] = py[last], pz[i] = pz[last];
        vx[i] = vx[last], vy[i] = vy[last], vz[i] = vz[last];
        age[i] = age[last];
        p_.lifetime[i] = p_.lifetime[last];
        p_.size[i] = p_.size[last];
        p_.rotation[i] = p_.rotation[last];
        p_.color[i] = p_.color[last];
    }
    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0, largest = 0;
    // Starting from a living particle, as zeros would stretch the box to the origin.
    if (count_) minX = maxX = px[0], minY = maxY = py[0], minZ = maxZ = pz[0];
    const float* size = p_.size.data();
    for (size_t i = 0; i < count_; ++i) {
        // Velocity changes before position, so this step's gravity already counts in the move:
        // from rest with a step of 0.5 and full gravity, vy becomes -4.905 and y drops by 2.4525.
        vx[i] += gx, vy[i] += gy, vz[i] += gz;
        px[i] += vx[i] * dt, py[i] += vy[i] * dt, pz[i] += vz[i] * dt;
        minX = std::min(minX, px[i]), maxX = std::max(maxX, px[i]);
        minY = std::min(minY, py[i]), maxY = std::max(maxY, py[i]);
        minZ = std::min(minZ, pz[i]), maxZ = std::max(maxZ, pz[i]);
        largest = std::max(largest, size[i]);
    }
    boundsMin_ = {minX, minY, minZ};
    boundsMax_ = {maxX, maxY, maxZ};
    largest_ = largest;

    if (playing_ && emitting_) {
        // The step may cross the cycle's end: the rest of it counts in the next cycle.
        const float cycle = std::max(duration, 0.001f);
        float start = time_, end = time_ + dt;
        int64_t bursts = 0;
        // Splits the step at cycle ends. With a duration of 5, a clock at 4.9 and a step of 0.3,
        // the segments are 4.9 to 5 and 0 to 0.2. The limit of 64 bounds the work when a long step
        // meets a tiny cycle.
        for (int cycles = 0; cycles < 64; ++cycles) {
            const float segmentEnd = std::min(end, cycle);
            // Fractions add up across steps: a rate of 10 at 0.016 seconds owes 0.16 a step, so
            // the seventh step reaches 1.12, emits one and carries 0.12.
            emitCarry_ += static_cast<double>(std::max(rateOverTime, 0.0f)) * (segmentEnd - start);
            for (const ParticleBurst& b : bursts_)
                if (b.time >= start && b.time < segmentEnd) bursts += b.count;
            if (end < cycle) {
                time_ = end;
                break;
            }
            // A one-shot stops emitting but stays playing until its last particle has died.
            if (!loop) {
                time_ = cycle;
                emitting_ = false;
                break;
            }
            start = 0;
            end -= cycle;
            time_ = end;
        }
        // The small addition forgives rounding: 0.99995 counts as a whole particle, and the
        // slightly negative remainder is then raised to 0.
        const double whole = std::floor(emitCarry_ + 1e-4);
        emitCarry_ = std::max(emitCarry_ - whole, 0.0);
        const double owed = static_cast<double>(bursts) + std::min(whole, 1e9);
        // Limited while still a double, so the cast to int cannot overflow.
        EmitNow(static_cast<int>(std::min(owed, static_cast<double>(kParticleLimit))), emitter, sizeScale());
    }
    // Checked after emission, so a one-shot whose final step has just emitted particles goes on
    // playing.
    if (playing_ && !emitting_ && count_ == 0) playing_ = false;
}

bool ParticleSystem::boundsInSimulation(Vector3& min, Vector3& max, float& largest) const {
    if (!count_) return false;
    min = boundsMin_, max = boundsMax_, largest = largest_;
    return true;
}

Color32 ParticleSystem::ColorAt(Color32 start, float t) const {
    if (!colorOverLifetimeEnabled) return start;
    const Color& a = colorOverLifetimeStart;
    const Color& b = colorOverLifetimeEnd;
    auto channel = [t](uint8_t s, float x, float y) {
        // The factor scales the particle's own colour: 200 with a factor going from 1 to 0 is 150
        // at t = 0.25. Clamping lets factors above 1 brighten without wrapping past 255.
        return static_cast<uint8_t>(std::clamp(s * Lerp(x, y, t) + 0.5f, 0.0f, 255.0f));
    };
    return {channel(start.r, a.r, b.r), channel(start.g, a.g, b.g), channel(start.b, a.b, b.b),
            channel(start.a, a.a, b.a)};
}

float ParticleSystem::SizeAt(float t) const {
    return sizeOverLifetimeEnabled ? Lerp(sizeOverLifetimeStart, sizeOverLifetimeEnd, t) : 1.0f;
}

namespace {
ClassRegistrar<ParticleSystem, Behaviour> regParticleSystem("ParticleSystem", [](ClassBuilder<ParticleSystem>& c) {
    c.inNamespace("Engine");
    c.field("duration", &ParticleSystem::duration);
    c.field("loop", &ParticleSystem::loop);
    c.field("playOnAwake", &ParticleSystem::playOnAwake);
    c.field("startLifetime", &ParticleSystem::startLifetime);
    c.field("startSpeed", &ParticleSystem::startSpeed);
    c.field("startSize", &ParticleSystem::startSize);
    c.field("startColor", &ParticleSystem::startColor);
    c.field("startRotation", &ParticleSystem::startRotation);
    c.field("gravityModifier", &ParticleSystem::gravityModifier);
    c.field("maxParticles", &ParticleSystem::maxParticles);
    c.field("simulationSpace", &ParticleSystem::simulationSpace);
    c.field("scalingMode", &ParticleSystem::scalingMode);
    c.field("rateOverTime", &ParticleSystem::rateOverTime);
    // A second name for rateOverTime; both read and write the same field.
    c.property<float>(
        "emissionRate", [](ParticleSystem* p) { return p->rateOverTime; },
        [](ParticleSystem* p, const float& r) { p->rateOverTime = r; });
    c.notCopied();
    c.field("shapeType", &ParticleSystem::shapeType);
    c.field("shapeRadius", &ParticleSystem::shapeRadius);
    c.field("shapeAngle", &ParticleSystem::shapeAngle);
    c.field("shapeBoxSize", &ParticleSystem::shapeBoxSize);
    c.field("colorOverLifetimeEnabled", &ParticleSystem::colorOverLifetimeEnabled);
    c.field("colorOverLifetimeStart", &ParticleSystem::colorOverLifetimeStart);
    c.field("colorOverLifetimeEnd", &ParticleSystem::colorOverLifetimeEnd);
    c.field("sizeOverLifetimeEnabled", &ParticleSystem::sizeOverLifetimeEnabled);
    c.field("sizeOverLifetimeStart", &ParticleSystem::sizeOverLifetimeStart);
    c.field("sizeOverLifetimeEnd", &ParticleSystem::sizeOverLifetimeEnd);
    c.field("useAutoRandomSeed", &ParticleSystem::useAutoRandomSeed);
    c.field("randomSeed", &ParticleSystem::randomSeed);
    c.property<bool>("isPlaying", [](ParticleSystem* p) { return p->isPlaying(); });
    c.notCopied();
    c.property<bool>("isPaused", [](ParticleSystem* p) { return p->isPaused(); });
    c.notCopied();
    c.property<bool>("isEmitting", [](ParticleSystem* p) { return p->isEmitting(); });
    c.notCopied();
    c.property<bool>("isStopped", [](ParticleSystem* p) { return p->isStopped(); });
    c.notCopied();
    c.property<int>("particleCount", [](ParticleSystem* p) { return p->particleCount(); });
    c.notCopied();
    c.property<float>("time", [](ParticleSystem* p) { return p->time(); });
    c.notCopied();
    c.property<int>("burstCount", [](ParticleSystem* p) { return p->burstCount(); });
    c.notCopied();
    // Default arguments are lost through a function pointer, so the form without arguments is
    // registered separately; the plus sign turns each lambda into such a pointer.
    c.method("Play", +[](ParticleSystem* p) { p->Play(); });
    c.method("Play", +[](ParticleSystem* p, bool withChildren) { p->Play(withChildren); });
    c.method("Stop", +[](ParticleSystem* p) { p->Stop(); });
    c.method("Stop", +[](ParticleSystem* p, bool withChildren) { p->Stop(withChildren); });
    c.method("Pause", +[](ParticleSystem* p) { p->Pause(); });
    c.method("Pause", +[](ParticleSystem* p, bool withChildren) { p->Pause(withChildren); });
    c.method("Clear", +[](ParticleSystem* p) { p->Clear(); });
    c.method("Clear", +[](ParticleSystem* p, bool withChildren) { p->Clear(withChildren); });
    c.method("Emit", &ParticleSystem::Emit);
    c.method("AddBurst", &ParticleSystem::AddBurst);
    c.method("ClearBursts", &ParticleSystem::ClearBursts);
    // These numbers repeat the enum values in the header and must change with them.
    c.enumeration("ParticleSystemSimulationSpace", {{"Local", 0}, {"World", 1}});
    c.enumeration("ParticleSystemScalingMode", {{"Hierarchy", 0}, {"Local", 1}, {"Shape", 2}});
    c.enumeration("ParticleSystemShapeType", {{"Circle", 0}, {"Cone", 1}, {"Box", 2}});
});
}  // namespace

}  // namespace engine
