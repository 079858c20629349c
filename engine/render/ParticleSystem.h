#pragma once
// Simulates a particle effect: particles are emitted at a rate over time and in bursts
// during each `duration` (again and again when looping), from a circle, a cone or a box,
// move at their start speed under a share of gravity, and die after their lifetime;
// their colour and size can change over that life. The simulation runs in the frame
// loop's late step on game (scaled) time, in the object's own space (particles follow
// the emitter) or in world space (they stay where they were born). Storage is one array
// per quantity, grown as the effect first fills up (to `maxParticles` at most), so a warmed
// system does not allocate.
// ParticleSystemRenderer, on the same object, draws the particles.
#include <cstdint>
#include <vector>

#include "engine/core/Matrix4x4.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/scene/Component.h"

namespace engine {

enum class ParticleSystemSimulationSpace : int { Local = 0, World = 1 };
// Which scale the effect takes: the whole hierarchy's, its object's own only, or only
// for where particles are born (their size and speed stay as set).
enum class ParticleSystemScalingMode : int { Hierarchy = 0, Local = 1, Shape = 2 };
// Circle: in the local XY plane, moving outwards. Cone: from a disc of `shapeRadius`
// along local +z, spreading by up to `shapeAngle` degrees. Box: anywhere in a box of
// `shapeBoxSize`, moving along local +z.
enum class ParticleSystemShapeType : int { Circle = 0, Cone = 1, Box = 2 };

struct ParticleBurst {
    float time = 0;  // seconds into the cycle
    int count = 0;
};

class ParticleSystem : public Behaviour {
public:
    // No effect holds more living particles than this, whatever its maxParticles says.
    static constexpr size_t kParticleLimit = 1000000;

    ParticleSystem();

    // --- the effect's settings
    float duration = 5.0f;
    bool loop = true;
    bool playOnAwake = true;
    float startLifetime = 5.0f;
    float startSpeed = 5.0f;
    float startSize = 1.0f;
    Color startColor = Color::white();
    float startRotation = 0.0f;  // radians, about the view axis
    float gravityModifier = 0.0f;
    int maxParticles = 1000;
    ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
    ParticleSystemScalingMode scalingMode = ParticleSystemScalingMode::Local;
    float rateOverTime = 10.0f;  // particles a second
    ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
    float shapeRadius = 1.0f;
    float shapeAngle = 25.0f;
    Vector3 shapeBoxSize{1, 1, 1};
    // Two-key colour and size changes over a particle's life (multiplying the start values).
    bool colorOverLifetimeEnabled = false;
    Color colorOverLifetimeStart = Color::white();
    Color colorOverLifetimeEnd = Color::white();
    bool sizeOverLifetimeEnabled = false;
    float sizeOverLifetimeStart = 1.0f;
    float sizeOverLifetimeEnd = 1.0f;
    // With useAutoRandomSeed off, every Play from the start repeats the same effect.
    bool useAutoRandomSeed = true;
    uint32_t randomSeed = 0;

    void AddBurst(float time, int count);
    void ClearBursts() { bursts_.clear(); }
    int burstCount() const { return static_cast<int>(bursts_.size()); }
    const std::vector<ParticleBurst>& bursts() const { return bursts_; }

    // --- playing: each acts on the systems below this one's object too, unless told not to
    // Starts (from the beginning when stopped) or resumes after Pause.
    void Play(bool withChildren = true);
    // Stops emitting; the living particles finish their lives.
    void Stop(bool withChildren = true);
    void Pause(bool withChildren = true);
    // Removes every particle.
    void Clear(bool withChildren = true);
    // Emits `count` particles now, playing or not.
    void Emit(int count);
    // Moves the simulation on by `seconds` (the late step does this with the frame's time).
    void Advance(float seconds);

    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isEmitting() const { return playing_ && !paused_ && emitting_; }
    bool isStopped() const { return !playing_ && !paused_ && count_ == 0; }
    int particleCount() const { return static_cast<int>(count_); }
    float time() const { return time_; }

    void Awake() override;
    void LateUpdate() override;

    // --- for the renderer
    // Simulation space to world (identity for world space); sizes of local particles are
    // multiplied by sizeScale().
    Matrix4x4 simulationToWorld() const;
    float sizeScale() const;
    // The transform of the emitter as the scaling mode takes it.
    Matrix4x4 emitterMatrix() const;
    // Particle data, one array per quantity (the first `particleCount()` entries are the
    // living), in simulation space.
    struct Particles {
        std::vector<float> px, py, pz, vx, vy, vz;
        std::vector<float> age, lifetime, size, rotation;
        std::vector<Color32> color;
    };
    const Particles& particles() const { return p_; }
    // The box around the particles in simulation space (invalid when none), and the
    // largest particle.
    bool boundsInSimulation(Vector3& min, Vector3& max, float& largest) const;
    // Colour and size factors at `t` of a life (0 born, 1 dying).
    Color32 ColorAt(Color32 start, float t) const;
    float SizeAt(float t) const;

private:
    template <class F>
    void ForEach(bool withChildren, F&& f);
    void PlaySelf();
    void StopSelf();
    void PauseSelf();
    size_t capacity() const;  // maxParticles within the limit
    void Reserve(size_t wanted);
    void EmitNow(int count, const Matrix4x4& emitter, float sizeScale);
    float Random();  // [0, 1)
    void Reseed();

    Particles p_;
    size_t count_ = 0;
    std::vector<ParticleBurst> bursts_;
    bool playing_ = false;
    bool paused_ = false;
    bool emitting_ = false;
    float time_ = 0;         // seconds into the cycle
    double emitCarry_ = 0;   // the fraction of a particle the rate owes
    uint32_t state_ = 1;
    bool seedPending_ = true;
    Vector3 boundsMin_, boundsMax_;
    float largest_ = 0;
};

}  // namespace engine
