/*
 * Plays the states of an animator controller on a game object. Each Update goes through Advance,
 * which moves the time on, fires the events passed, takes at most one transition and writes the
 * curves' values into their targets. Advance handles the common looping frame itself and leaves
 * the rest to AdvanceGenerally. States are bound to their clips and targets by Playing when first
 * needed, and EnsureBound must run before states_ or params_ are relied on, as a changed
 * controller rebuilds them. Event handlers and activation hooks can destroy the animator or change
 * its state, so code that follows such a call checks a handle before going on.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/AnimatorOverrideController.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/HookGuard.h"
#include "engine/scene/TemplateLoader.h"

namespace engine {
namespace {
// A curve on one member changes that entry alone, and is ignored if the target has no such member,
// such as z on two numbers. A whole-value curve writes as many numbers as both sides have.
void Put(float* dst, int n, const ClipCurve& c, const float* v) {
    if (c.member >= 0) {
        if (c.member < n) dst[c.member] = v[0];
        return;
    }
    for (int i = 0; i < std::min(n, c.dims); ++i) dst[i] = v[i];
}

// Member by member: going through an array here makes the compiler read back, whole, a vector it
// just wrote in pieces, which stalls the processor on every curve.
[[gnu::always_inline]] inline Vector3 With(Vector3 p, const ClipCurve& c, const float* v) {
    // With a curve on member 1 and v[0] = 9, {1, 2, 3} becomes {1, 9, 3}. Member 3 has no place in
    // a vector of three and leaves it unchanged.
    switch (c.member) {
        case 0:
            p.x = v[0];
            return p;
        case 1:
            p.y = v[0];
            return p;
        case 2:
            p.z = v[0];
            return p;
        case -1:
            p.x = v[0];
            if (c.dims > 1) p.y = v[1];
            if (c.dims > 2) p.z = v[2];
            return p;
        default:
            return p;
    }
}

// Writes the sampled numbers into a registered field, keeping the members a curve on one member leaves alone.
void ApplyField(const FieldInfo& f, Object* o, const ClipCurve& c, const float* v) {
    // These kinds take the first number and need no read of the old value. Integers are rounded to
    // nearest, with halves going away from zero (2.5 gives 3), and a bool is true above 0.5.
    switch (f.kind) {
        case FieldKind::Float:
            f.set(o, Value(static_cast<double>(v[0])));
            return;
        case FieldKind::Int:
            f.set(o, Value(static_cast<int64_t>(std::lround(v[0]))));
            return;
        case FieldKind::Bool:
            f.set(o, Value(v[0] > 0.5f));
            return;
        default:
            break;
    }
    // The current value is read for two reasons: its type says how to pack the numbers, and its
    // members fill in those the curve does not set.
    const Value cur = f.get(o);
    if (auto p = cur.getIf<Color>()) {
        float a[4] = {p->r, p->g, p->b, p->a};
        Put(a, 4, c, v);
        f.set(o, Value(Color{a[0], a[1], a[2], a[3]}));
    } else if (auto p = cur.getIf<Vector3>()) {
        f.set(o, Value(With(*p, c, v)));
    } else if (auto p = cur.getIf<Vector2>()) {
        float a[2] = {p->x, p->y};
        Put(a, 2, c, v);
        f.set(o, Value(Vector2{a[0], a[1]}));
    } else if (auto p = cur.getIf<Vector4>()) {
        float a[4] = {p->x, p->y, p->z, p->w};
        Put(a, 4, c, v);
        f.set(o, Value(Vector4{a[0], a[1], a[2], a[3]}));
    } else if (auto p = cur.getIf<Quaternion>()) {
        float a[4] = {p->x, p->y, p->z, p->w};
        Put(a, 4, c, v);
        f.set(o, Value(Quaternion{a[0], a[1], a[2], a[3]}));
    } else if (cur.isNumber()) {
        f.set(o, Value(static_cast<double>(v[0])));
    }
}
}  // namespace

// The unsigned arithmetic wraps on purpose, and the final cast can give a negative number, so a
// negative hash is as valid as any other.
int Animator::StringToHash(const std::string& name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char ch : name) {
        h ^= ch;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

void Animator::Update() {
    // The animator's speed is applied here and the state's own speed later, so they multiply: 2
    // and 0.5 play at normal rate.
    Advance(Time::deltaTime * speed);
}

// Returns false when the controller has no states to play. The controller pointers are compared
// before boundOverride_ is touched, so the stored override is read only while it is still the one
// in use.
bool Animator::EnsureBound() {
    const RuntimeAnimatorController* c = runtimeAnimatorController.get();
    // The per-frame case: the same controller, no override changed.
    if (c == bound_ && data_ && (!boundOverride_ || boundOverride_->version() == boundVersion_)) [[likely]]
        return !states_.empty();
    return Bind(c);
}

// Takes over a new controller, or refreshes the clips when only an override's version has moved.
// References from Playing and pointers into params_ must not be kept across this call.
bool Animator::Bind(const RuntimeAnimatorController* c) {
    const auto* over = dynamic_cast<const AnimatorOverrideController*>(c);
    const int version = over ? over->version() : 0;
    if (c != bound_ || !data_) {
        const RuntimeAnimatorController* base = over ? over->BaseController() : c;
        std::shared_ptr<const AnimatorControllerData> next = AnimatorControllerData::For(base);
        // Installing an override of the controller playing keeps the parameters (the clips change).
        const bool sameStates = data_ && next == data_;
        data_ = std::move(next);
        // Parameters go back to their defaults, and state_ at -1 makes the next advance enter the
        // default state. A Play still waiting is dropped, as its index belonged to the old states.
        if (!sameStates) {
            params_.clear();
            for (const auto& p : data_->parameters)
                params_.push_back({p.type, p.defaultFloat, p.defaultInt, p.defaultBool});
            state_ = -1;
            pending_ = -1;
            time_ = 0;
        }
    }
    // Clearing before resizing discards the old bindings, so each state is bound afresh when next
    // needed.
    states_.clear();
    states_.resize(data_->states.size());
    bound_ = c;
    boundOverride_ = over;
    boundVersion_ = version;
    // The state being played cannot wait for its next entry. Its clip may now have another length,
    // so the position is worked out again: time 3 in a looping clip of length 2 becomes 1.
    if (state_ >= 0 && static_cast<size_t>(state_) < states_.size()) {
        Playing(state_);  // the new clips
        SetClipTime();
    }
    return !data_->states.empty();
}

void Animator::Rebind() {
    for (auto& s : states_) s.bound = false;
}

// Binds a state on first use: picks its clip, then finds the object or field behind each curve.
// The reference points into states_ and is good only until the next Bind. `state` must be a valid
// index.
Animator::StatePlay& Animator::Playing(int state) {
    StatePlay& p = states_[static_cast<size_t>(state)];
    if (p.bound) return p;
    const AnimatorStateDef& def = data_->states[static_cast<size_t>(state)];
    AnimationClip* clip = nullptr;
    // The outermost override of the clip's name wins.
    for (auto* over = dynamic_cast<const AnimatorOverrideController*>(runtimeAnimatorController.get());
         over && !clip && !def.clipName.empty();
         over = dynamic_cast<const AnimatorOverrideController*>(over->runtimeAnimatorController.get()))
        clip = over->GetClip(def.clipName);
    // An override comes first, then the clip the state holds directly, and last an asset looked up
    // by its reference.
    if (!clip) clip = def.clip.get();
    if (!clip && !def.clipReference.empty()) {
        FieldInfo kind;
        kind.kind = FieldKind::Object;
        kind.objectClass = "AnimationClip";
        p.fromBundle = Ref<AnimationClip>(
            dynamic_cast<AnimationClip*>(TemplateLoader::ResolveAsset(def.clipReference, kind).asObject()));
        clip = p.fromBundle.get();
        if (!clip)
            Debug::LogWarning("Animator on '" + gameObject()->name() + "': clip '" + def.clipReference +
                              "' not found");
    }
    p.clip = clip;
    // For gives the empty clip when `clip` is null, so p.data can be used without a check.
    p.data = AnimationClipData::For(clip);
    // bindings[i] belongs to curves[i]. A curve whose target is not found keeps its default entry
    // rather than being removed, which would shift the indices.
    p.bindings.assign(p.data->curves.size(), Binding{});
    for (size_t i = 0; i < p.data->curves.size(); ++i) {
        const ClipCurve& c = p.data->curves[i];
        Binding& b = p.bindings[i];
        Transform* t = c.path.empty() ? transform() : transform()->Find(c.path);
        if (!t) continue;
        if (c.type == "GameObject") {
            if (c.field == "active" || c.field == "m_IsActive" || c.field == "isActive") {
                b.kind = Binding::Active;
                b.target = Ref<Object>(t->gameObject());
            }
            continue;
        }
        Component* comp = nullptr;
        if (c.type == "Transform" || c.type == "RectTransform") {
            comp = t;
            Binding::Kind k = c.field == "localPosition"      ? Binding::LocalPosition
                              : c.field == "localScale"       ? Binding::LocalScale
                              : c.field == "localEulerAngles" ? Binding::LocalEuler
                              : c.field == "localRotation"    ? Binding::LocalRotation
                              : c.field == "position"         ? Binding::Position
                                                              : Binding::None;
            // Other transform fields, and curves with object keys, do not stop here but go on to
            // the registered fields below, with the transform as the component.
            if (k != Binding::None && c.dims > 0) {
                b.kind = k;
                b.target = Ref<Object>(t);
                continue;
            }
        } else {
            comp = t->gameObject()->GetComponent(c.type);
        }
        if (!comp) continue;
        const ClassInfo* info = Registry::Get().Find(comp->className());
        const FieldInfo* f = info ? info->FindField(c.field) : nullptr;
        // Only writable instance fields are bound, so Sample can call the setter without testing
        // for it.
        if (!f || !f->set || f->readOnly || f->isStatic) continue;
        b.kind = Binding::Field;
        b.field = f;
        b.target = Ref<Object>(comp);
    }
    const int loop = def.loop;
    // The length in the document wins; without one the clip object's own length is used, never
    // below 0.
    p.length = p.data->length > 0 ? p.data->length : (clip ? std::max(0.0f, clip->length) : 0);
    p.inverseLength = p.length > 0 ? 1 / p.length : 0;
    // A state loop setting of 1 loops and 0 does not, whatever the clip says. A negative setting
    // leaves the choice to the document or the clip object.
    p.loop = loop >= 0 ? loop == 1 : (p.data->loop || (clip && clip->loop));
    p.hasEvents = !p.data->events.empty();
    // Any-state transitions count for every state, so one of them is enough to keep all states off
    // the short path in Advance.
    p.hasTransitions = !data_->anyState.empty() || !def.transitions.empty();
    p.speed = def.speed;
    p.allDirect = true;
    for (size_t i = 0; i < p.bindings.size(); ++i) {
        Binding& b = p.bindings[i];
        Object* o = b.target.get();
        // The animator's own object and transform are kept as plain pointers, which spares a
        // handle lookup for each curve and frame.
        if (o == gameObject() || o == transform()) b.own = o;
        const ClipCurve& c = p.data->curves[i];
        // Curves on a single x, y or z of the local position or scale are written straight to
        // memory. Such a binding always has a target, because its kind and target were set
        // together.
        if ((b.kind == Binding::LocalPosition || b.kind == Binding::LocalScale) && c.dims == 1 && c.member >= 0 &&
            c.member < 3 && !c.times.empty()) {
            auto* t = static_cast<Transform*>(o);
            Vector3& v = b.kind == Binding::LocalPosition ? t->localPosition_ : t->localScale_;
            float* member = c.member == 0 ? &v.x : c.member == 1 ? &v.y : &v.z;
            b.direct = true;
            // The byte offset settles once which vector and member is meant, so WriteDirect does
            // not have to choose again each frame.
            b.offset = static_cast<uint32_t>(reinterpret_cast<char*>(member) - reinterpret_cast<char*>(t));
        }
        // A single unbound or indirect curve clears this, and the state is then written by Sample,
        // which tests each binding.
        p.allDirect = p.allDirect && b.direct;
    }
    p.bound = true;
    return p;
}

float Animator::ClipLength() const {
    if (state_ < 0 || static_cast<size_t>(state_) >= states_.size()) return 0;
    return states_[static_cast<size_t>(state_)].length;
}

bool Animator::Looping() const {
    if (state_ < 0 || static_cast<size_t>(state_) >= states_.size()) return false;
    return states_[static_cast<size_t>(state_)].loop;
}

// The whole part counts finished passes, because time_ is not wrapped: time 5 in a clip of length
// 2 gives 2.5. A clip of no length reads as 1, so exit times up to 1 are met at once.
float Animator::normalizedTime() const {
    if (state_ < 0) return 0;
    const float length = ClipLength();
    return length > 0 ? time_ / length : 1;
}

// Starts a state at `startTime` in seconds; an index out of range changes nothing. The new
// generation tells a FireEvents call still running for the previous state to stop. Playing comes
// before SetClipTime, which needs the clip's length and loop setting.
void Animator::Enter(int state, float startTime) {
    if (state < 0 || static_cast<size_t>(state) >= data_->states.size()) return;
    state_ = state;
    ++generation_;
    Playing(state);
    time_ = std::isfinite(startTime) ? startTime : 0;
    SetClipTime();
    // FireEvents leaves out the start of its span, so the span begins one float step earlier. An
    // event exactly at the start time, such as one at 0, is thereby fired.
    FireEvents(std::nextafter(time_, -INFINITY), time_);
}

// Fires the events later than `from` and not later than `to`, both in unwrapped state time.
// Consecutive frames share a bound, so an event on it fires once. Playing backwards fires nothing,
// since `to` is then not above `from`.
void Animator::FireEvents(float from, float to) {
    if (!(to > from)) return;
    StatePlay& p = states_[static_cast<size_t>(state_)];
    if (!p.hasEvents) return;
    const auto data = p.data;  // kept: a handler may change the controller
    const float length = ClipLength();
    const bool loop = Looping() && length > 0;
    const int generation = generation_;
    Ref<Animator> self(this);
    auto fire = [&](const ClipEvent& e) {
        GameObject* go = gameObject();
        // The receivers are collected as handles first, since a handler may add or remove
        // components while the list is walked.
        std::vector<Ref<Component>> targets;
        for (const auto& c : go->components())
            if (dynamic_cast<MonoBehaviour*>(c.get())) targets.emplace_back(c.get());
        bool heard = false;
        for (auto& ref : targets) {
            Component* c = ref.get();
            if (!c || c->destroyRequested()) continue;
            const ClassInfo* info = Registry::Get().Find(c->className());
            // An event with an argument looks for a method of one parameter and falls back to one
            // with none; the argument is then not passed.
            const MethodInfo* m = info ? info->FindMethod(e.function, e.argument.isNil() ? 0 : 1) : nullptr;
            if (!m && !e.argument.isNil() && info) m = info->FindMethod(e.function, 0);
            if (!m || m->isStatic) continue;
            heard = true;
            GuardedCall(c, e.function.c_str(), [&] {
                Value args[1] = {e.argument};
                m->invoke(c, std::span<const Value>(args, m->arity > 0 ? 1 : 0));
            });
            // The handler destroyed the animator or entered another state, so the remaining
            // receivers and events are dropped.
            if (!self || generation_ != generation) return false;
        }
        // Warned about once for each function name and animator, or a looping clip would repeat it
        // on every pass.
        if (!heard && std::find(unheard_.begin(), unheard_.end(), e.function) == unheard_.end()) {
            unheard_.push_back(e.function);
            Debug::LogWarning("AnimationEvent '" + e.function + "' on '" + go->name() + "' has no receiver");
        }
        return true;
    };
    // Without looping time_ runs on past the end, so events placed after the clip's length are
    // kept out here.
    if (!loop) {
        for (const ClipEvent& e : data->events)
            if (e.time > from && e.time <= to && e.time <= std::max(length, 0.0f))
                if (!fire(e)) return;
        return;
    }
    // Each pass k shifts the events by k lengths. With length 2, an event at 0.5 and a span from
    // 1.9 to 4.6, passes 0 to 2 are tried: 0.5 is too early, while 2.5 and 4.5 fire.
    const double first = std::floor(std::max(0.0f, from) / length);
    const double last = std::floor(to / length);
    for (double k = first; k <= last && k - first < 1000; ++k)  // at most 1000 passes in one frame
        for (const ClipEvent& e : data->events) {
            const double at = e.time + k * length;
            // The small margin lets an event placed exactly at the clip's end fire in spite of
            // rounding; events beyond the end are skipped.
            if (at > from && at <= to && e.time < length + 1e-6f)
                if (!fire(e)) return;
        }
}

// Maps the running time to a place in the clip. At time 5 and length 2, a looping clip is at 1 and
// one that does not loop stays at 2. Negative time gives 0, and with no length the time is not
// limited.
void Animator::SetClipTime() {
    const StatePlay& p = states_[static_cast<size_t>(state_)];
    const float length = p.length;
    float t = std::max(0.0f, time_);
    if (length > 0) {
        if (!p.loop) {
            t = std::min(t, length);
        } else if (t >= length) {
            t = std::fmod(t, length);
        }
    }
    clipTime_ = t;
}

// Caches the key in force at `t` for a one-number curve, so that the frames within it
// evaluate exactly what ClipCurve::Sample1 would with no search.
void Animator::FindSegment(Binding& b, const ClipCurve& c, float t) {
    // Keys of 10 at time 1 and 20 at time 3 give start 1, end 3, from 10, delta 10 and inverseSpan
    // 0.5, so t = 2 comes out as 10 + 10 * (1 * 0.5) = 15.
    const size_t k = c.KeyAt(t, b.cursor);
    const size_t n = c.times.size();
    b.start = c.times[k];
    // The last key has no end, so its value holds for any later time.
    b.end = k + 1 < n ? c.times[k + 1] : INFINITY;
    b.from = c.values[k];
    b.lerp = !c.constant && k + 1 < n;
    b.delta = 0;
    b.inverseSpan = 0;
    if (b.lerp) {
        b.inverseSpan = c.inverseSpans[k];
        if (b.inverseSpan > 0) {
            b.delta = c.values[k + 1] - b.from;
        } else {
            b.from = c.values[k + 1];  // a step of no length: past its start the next key holds
            b.lerp = false;
            // Reached before the start of a curve that opens with two keys at one time. With
            // values 5 and 8 both at time 1, t = 0.5 must give 5, the first of them.
            if (!(t > b.start)) b.from = c.values[k];
            b.end = b.start;  // found again every time (it holds no time of its own)
        }
    }
}

// Stores the curve's value at `t` into the member the binding points at.
[[gnu::always_inline]] inline void Animator::WriteDirect(Binding& b, const ClipCurve& c, Object* o, float t) {
    // The cached segment serves until `t` leaves it in either direction, which includes the jump
    // back when a clip loops. Before the first key `t` stays below start, so the search is
    // repeated and that key's value is written.
    if (!(t >= b.start && t < b.end)) [[unlikely]]
        FindSegment(b, c, t);
    *reinterpret_cast<float*>(reinterpret_cast<char*>(static_cast<Transform*>(o)) + b.offset) =
        b.lerp && t > b.start ? b.from + b.delta * ((t - b.start) * b.inverseSpan) : b.from;
}

// For states with allDirect set only: it skips the checks on kind that Sample makes. A target that
// no longer exists is passed over.
void Animator::SampleDirect(StatePlay& p, float t) {
    Binding* const bindings = p.bindings.data();
    const size_t count = p.bindings.size();
    const ClipCurve* const curves = p.data->curves.data();
    for (size_t i = 0; i < count; ++i) {
        Binding& b = bindings[i];
        Object* o = b.own ? b.own : b.target.get();
        if (o) WriteDirect(b, curves[i], o, t);
    }
}

void Animator::Sample() {
    StatePlay& p = states_[static_cast<size_t>(state_)];
    if (p.bindings.empty()) return;
    const AnimationClipData& data = *p.data;
    // SetClipTime puts no limit on the time of a clip with no length, so one that does not loop is
    // held at its length, 0, here.
    const float t = p.loop || clipTime_ < p.length ? clipTime_ : p.length;
    Binding* const bindings = p.bindings.data();
    const size_t count = p.bindings.size();
    for (size_t i = 0; i < count; ++i) {
        Binding& b = bindings[i];
        if (b.direct) [[likely]] {
            Object* o = b.own ? b.own : b.target.get();
            if (!o) continue;
            WriteDirect(b, data.curves[i], o, t);
            continue;
        }
        if (b.kind == Binding::None) continue;
        Object* o = b.own ? b.own : b.target.get();
        if (!o) continue;
        const ClipCurve& c = data.curves[i];
        // Objects and texts can only go into registered fields; for other targets such a curve has
        // no effect.
        if (c.dims == 0) {
            const size_t k = c.KeyAt(t, b.cursor);
            if (b.kind == Binding::Field) b.field->set(o, c.objects[k]);
            continue;
        }
        // Four are enough, as ParseCurve accepts at most four numbers per key.
        float v[4];
        if (c.dims == 1)
            v[0] = c.Sample1(t, b.cursor);
        else
            c.Sample(t, v, b.cursor);
        switch (b.kind) {
            case Binding::LocalPosition: {
                auto* tr = static_cast<Transform*>(o);
                tr->set_localPosition(With(tr->localPosition(), c, v));
                break;
            }
            case Binding::LocalScale: {
                auto* tr = static_cast<Transform*>(o);
                tr->set_localScale(With(tr->localScale(), c, v));
                break;
            }
            case Binding::LocalEuler: {
                auto* tr = static_cast<Transform*>(o);
                // The current angles are read only when one of them is to be replaced. A
                // whole-value curve starts from zeros, so an angle it does not give becomes 0.
                tr->set_localEulerAngles(With(c.member >= 0 ? tr->localEulerAngles() : Vector3{}, c, v));
                break;
            }
            case Binding::Position: {
                auto* tr = static_cast<Transform*>(o);
                tr->set_position(With(tr->position(), c, v));
                break;
            }
            case Binding::LocalRotation: {
                auto* tr = static_cast<Transform*>(o);
                const Quaternion q = tr->localRotation();
                float a[4] = {q.x, q.y, q.z, q.w};
                Put(a, 4, c, v);
                tr->set_localRotation(Quaternion{a[0], a[1], a[2], a[3]});
                break;
            }
            case Binding::Active: {
                auto* go = static_cast<GameObject*>(o);
                const bool on = v[0] > 0.5f;
                // SetActive is called only when the state really changes, which keeps its hooks
                // from running every frame.
                if (go->activeSelf() != on) {
                    Ref<Animator> self(this);  // hooks run by the change may destroy us
                    go->SetActive(on);
                    // If the change removed the animator or switched its object off, the remaining
                    // curves are not written.
                    if (!self || !gameObject()->activeInHierarchy()) return;
                }
                break;
            }
            case Binding::Field:
                ApplyField(*b.field, o, c, v);
                break;
            case Binding::None:
                break;
        }
    }
}

// The exit time and every condition must hold; with neither present the transition is taken at
// once. An exit time of 0.75 in a clip of length 2 is met from 1.5 seconds on, later passes
// included, because normalizedTime keeps growing.
bool Animator::Holds(const AnimatorTransitionDef& t) const {
    if (t.hasExitTime && normalizedTime() < t.exitTime) return false;
    for (const auto& c : t.conditions) {
        const Param& p = params_[static_cast<size_t>(c.parameter)];
        const float value = p.type == AnimatorParameterType::Float ? p.f : static_cast<float>(p.i);
        bool ok = false;
        switch (c.mode) {
            case AnimatorConditionMode::If:
                ok = p.b;
                break;
            case AnimatorConditionMode::IfNot:
                ok = !p.b;
                break;
            case AnimatorConditionMode::Greater:
                ok = value > c.threshold;
                break;
            case AnimatorConditionMode::Less:
                ok = value < c.threshold;
                break;
            case AnimatorConditionMode::Equals:
                // Equality is tested on whole numbers against the rounded threshold, so 2.6
                // compares as 3.
                ok = p.i == static_cast<int>(std::lround(c.threshold));
                break;
            case AnimatorConditionMode::NotEqual:
                ok = p.i != static_cast<int>(std::lround(c.threshold));
                break;
        }
        if (!ok) return false;
    }
    return true;
}

int Animator::PickTransition() const {
    // Any-state transitions first, then the current state's, each in declared order;
    // the index is into anyState, or past it into the state's list.
    const int anyCount = static_cast<int>(data_->anyState.size());
    for (int i = 0; i < anyCount; ++i) {
        const auto& t = data_->anyState[static_cast<size_t>(i)];
        // Without this test an any-state transition whose conditions stay true would restart its
        // target state every frame.
        if (t.to == state_ && !t.canTransitionToSelf) continue;
        if (Holds(t)) return i;
    }
    const auto& own = data_->states[static_cast<size_t>(state_)].transitions;
    // With two any-state transitions, the state's own second one is returned as 2 + 1 = 3;
    // AdvanceGenerally takes the count off again.
    for (size_t i = 0; i < own.size(); ++i)
        if (Holds(own[i])) return anyCount + static_cast<int>(i);
    return -1;
}

// Resets only the triggers the taken transition asked for. Other triggers stay set until a
// transition uses them or ResetTrigger is called, and bools keep their value.
void Animator::Consume(const AnimatorTransitionDef& t) {
    for (const auto& c : t.conditions) {
        Param& p = params_[static_cast<size_t>(c.parameter)];
        if (p.type == AnimatorParameterType::Trigger) p.b = false;
    }
}

void Animator::Advance(float deltaTime) {
    // The usual frame: bound as before, a state playing with nothing that can call out or
    // leave it, moving forward within one pass of a looping clip.
    const RuntimeAnimatorController* c = runtimeAnimatorController.get();
    if (c == bound_ && data_ && (!boundOverride_ || boundOverride_->version() == boundVersion_) && state_ >= 0 &&
        pending_ < 0) [[likely]] {
        // No EnsureBound is needed, as the condition above has just made the same checks, and a
        // state being played was bound when it was entered.
        StatePlay& p = states_[static_cast<size_t>(state_)];
        const float step = deltaTime * p.speed;
        // A step shorter than the clip can pass its end at most once, so no division is needed;
        // the test also rules out clips of no length.
        if (!p.hasEvents && !p.hasTransitions && p.loop && step >= 0 && step < p.length) [[likely]] {
            time_ += step;
            // At clip time 1.9 with length 2, a step of 0.3 adds 0.3 - 2 and lands on 0.2. time_
            // is left unwrapped for normalizedTime.
            clipTime_ += clipTime_ + step < p.length ? step : step - p.length;
            if (p.allDirect)
                SampleDirect(p, clipTime_);
            else
                Sample();
            return;
        }
    }
    AdvanceGenerally(deltaTime);
}

void Animator::AdvanceGenerally(float deltaTime) {
    if (!EnsureBound()) return;
    // Handlers of events and hooks run by curves may destroy this animator: the handle tells.
    StatePlay* cur = state_ >= 0 ? &states_[static_cast<size_t>(state_)] : nullptr;
    // Handlers of events may destroy this animator or switch its object off: the handle tells.
    const bool mayCallOut = !cur || pending_ >= 0 || cur->hasEvents;
    // The handle is made only when something in this step may call out: entering a state, or
    // firing the events of the current one.
    Ref<Animator> self = mayCallOut ? Ref<Animator>(this) : Ref<Animator>();
    auto gone = [&] { return mayCallOut && (!self || !gameObject()->activeInHierarchy()); };
    if (pending_ >= 0) {
        const int s = pending_;
        pending_ = -1;
        // A Play request takes effect here. The state has to be bound before ClipLength can turn
        // the normalized start into seconds: 0.5 of a clip of length 2 is 1. A state just entered
        // is not moved on by deltaTime in the same call.
        state_ = s;  // for the clip's length
        Playing(s);
        Enter(s, pendingTime_ * ClipLength());
    } else if (state_ < 0) {
        Enter(data_->defaultState, 0);
    } else {
        // Kept because FireEvents needs both ends of the step.
        const float from = time_;
        const float step = deltaTime * data_->states[static_cast<size_t>(state_)].speed;
        time_ += step;
        // Forward within one pass (the usual frame) needs no division.
        if (cur->loop && step >= 0 && step < cur->length && clipTime_ + step < cur->length)
            clipTime_ += step;
        else if (cur->loop && step >= 0 && step < cur->length)
            clipTime_ += step - cur->length;
        else
            SetClipTime();
        if (cur->hasEvents) FireEvents(from, time_);
    }
    // state_ is still -1 if the default state's index was not valid, as Enter ignores it.
    if (gone() || state_ < 0) return;
    // Looked up again instead of using `cur`, which may be null or belong to the state before
    // Enter.
    if (states_[static_cast<size_t>(state_)].hasTransitions) {
        const int pick = PickTransition();
        if (pick >= 0) {
            const int anyCount = static_cast<int>(data_->anyState.size());
            const AnimatorTransitionDef& t = pick < anyCount
                                                 ? data_->anyState[static_cast<size_t>(pick)]
                                                 : data_->states[static_cast<size_t>(state_)]
                                                       .transitions[static_cast<size_t>(pick - anyCount)];
            // Copied before Enter, whose handlers may replace the controller data that `t` refers
            // to.
            const int to = t.to;
            Consume(t);
            // A separate handle is needed: `self` is empty when the old state had no events, but
            // the one being entered may have some.
            Ref<Animator> guard(this);
            Enter(to, 0);
            if (!guard || state_ < 0) return;
        }
    }
    // Runs after the transition, so the new state's first values are written in the same frame.
    Sample();
}

// params_ runs parallel to data_->parameters, so the index found in one serves for the other. The
// type has to match exactly: SetBool on a trigger finds nothing. A controller without states can
// still have parameters, hence the second test. The pointer is for immediate use, as a new
// controller empties the list.
Animator::Param* Animator::Find(int hash, AnimatorParameterType type) {
    if (!EnsureBound() && params_.empty()) return nullptr;
    for (size_t i = 0; i < params_.size(); ++i)
        if (data_->parameters[i].hash == hash) return params_[i].type == type ? &params_[i] : nullptr;
    return nullptr;
}

Animator::Param* Animator::Find(const std::string& name, AnimatorParameterType type) {
    Param* p = Find(StringToHash(name), type);
    // The prefix keeps parameter names apart from the event functions remembered in the same list.
    if (!p && std::find(unheard_.begin(), unheard_.end(), "parameter:" + name) == unheard_.end()) {
        unheard_.push_back("parameter:" + name);
        Debug::LogWarning("Animator on '" + gameObject()->name() + "': no parameter '" + name +
                          "' of that type");
    }
    return p;
}

void Animator::SetFloat(const std::string& n, float v) {
    if (Param* p = Find(n, AnimatorParameterType::Float)) p->f = v;
}
// The hash forms ignore an unknown parameter silently, while the forms by name warn once.
void Animator::SetFloat(int h, float v) {
    if (Param* p = Find(h, AnimatorParameterType::Float)) p->f = v;
}
// A missing parameter, or one of another type, reads as 0, and as false in GetBool.
float Animator::GetFloat(const std::string& n) {
    Param* p = Find(n, AnimatorParameterType::Float);
    return p ? p->f : 0;
}
float Animator::GetFloat(int h) {
    Param* p = Find(h, AnimatorParameterType::Float);
    return p ? p->f : 0;
}
void Animator::SetInteger(const std::string& n, int v) {
    if (Param* p = Find(n, AnimatorParameterType::Int)) p->i = v;
}
void Animator::SetInteger(int h, int v) {
    if (Param* p = Find(h, AnimatorParameterType::Int)) p->i = v;
}
int Animator::GetInteger(const std::string& n) {
    Param* p = Find(n, AnimatorParameterType::Int);
    return p ? p->i : 0;
}
int Animator::GetInteger(int h) {
    Param* p = Find(h, AnimatorParameterType::Int);
    return p ? p->i : 0;
}
void Animator::SetBool(const std::string& n, bool v) {
    if (Param* p = Find(n, AnimatorParameterType::Bool)) p->b = v;
}
void Animator::SetBool(int h, bool v) {
    if (Param* p = Find(h, AnimatorParameterType::Bool)) p->b = v;
}
bool Animator::GetBool(const std::string& n) {
    Param* p = Find(n, AnimatorParameterType::Bool);
    return p && p->b;
}
bool Animator::GetBool(int h) {
    Param* p = Find(h, AnimatorParameterType::Bool);
    return p && p->b;
}
// The trigger stays set until a transition that tests it is taken, even if that happens many
// frames later.
void Animator::SetTrigger(const std::string& n) {
    if (Param* p = Find(n, AnimatorParameterType::Trigger)) p->b = true;
}
void Animator::SetTrigger(int h) {
    if (Param* p = Find(h, AnimatorParameterType::Trigger)) p->b = true;
}
void Animator::ResetTrigger(const std::string& n) {
    if (Param* p = Find(n, AnimatorParameterType::Trigger)) p->b = false;
}
void Animator::ResetTrigger(int h) {
    if (Param* p = Find(h, AnimatorParameterType::Trigger)) p->b = false;
}

// Only records the request; the next Advance enters the state, so of several calls before it the
// last one wins. Asking for the state already playing starts it again.
void Animator::Play(int stateHash, float normalizedTime) {
    if (!EnsureBound()) return;
    const int s = data_->FindStateHash(stateHash);
    if (s < 0) {
        Debug::LogWarning("Animator on '" + gameObject()->name() + "': no state of hash " +
                          std::to_string(stateHash));
        return;
    }
    pending_ = s;
    pendingTime_ = std::isfinite(normalizedTime) ? normalizedTime : 0;
}

void Animator::Play(const std::string& stateName, float normalizedTime) {
    if (!EnsureBound()) return;
    // Checked by name first so that the warning can show the name, which the hash form cannot.
    if (data_->FindState(stateName) < 0) {
        Debug::LogWarning("Animator on '" + gameObject()->name() + "': no state '" + stateName + "'");
        return;
    }
    Play(StringToHash(stateName), normalizedTime);
}

std::string Animator::currentStateName() const {
    return data_ && state_ >= 0 ? data_->states[static_cast<size_t>(state_)].name : std::string();
}

bool Animator::IsInState(const std::string& name) const {
    return currentStateName() == name && state_ >= 0;
}

int Animator::parameterCount() {
    // Loads the parameters if nothing has done so yet. The result is ignored because a controller
    // without states may still have parameters.
    EnsureBound();
    return static_cast<int>(params_.size());
}

AnimationClip* Animator::currentClip() const {
    return state_ >= 0 && static_cast<size_t>(state_) < states_.size()
               ? states_[static_cast<size_t>(state_)].clip
               : nullptr;
}

namespace {
using A = Animator;
// The registrar is a static object, so the class is entered while the program starts, before
// scripts can ask for it.
ClassRegistrar<Animator, Behaviour> reg("Animator", [](ClassBuilder<Animator>& c) {
    c.inNamespace("Engine");
    c.field("runtimeAnimatorController", &A::runtimeAnimatorController);
    c.field("speed", &A::speed);
    c.staticMethod("StringToHash", &A::StringToHash);
    // The hash forms first: a name never reads as an integer, a hash always would as a text.
    c.method("SetFloat", static_cast<void (A::*)(int, float)>(&A::SetFloat));
    c.method("SetFloat", static_cast<void (A::*)(const std::string&, float)>(&A::SetFloat));
    c.method("GetFloat", static_cast<float (A::*)(int)>(&A::GetFloat));
    c.method("GetFloat", static_cast<float (A::*)(const std::string&)>(&A::GetFloat));
    c.method("SetInteger", static_cast<void (A::*)(int, int)>(&A::SetInteger));
    c.method("SetInteger", static_cast<void (A::*)(const std::string&, int)>(&A::SetInteger));
    c.method("GetInteger", static_cast<int (A::*)(int)>(&A::GetInteger));
    c.method("GetInteger", static_cast<int (A::*)(const std::string&)>(&A::GetInteger));
    c.method("SetBool", static_cast<void (A::*)(int, bool)>(&A::SetBool));
    c.method("SetBool", static_cast<void (A::*)(const std::string&, bool)>(&A::SetBool));
    c.method("GetBool", static_cast<bool (A::*)(int)>(&A::GetBool));
    c.method("GetBool", static_cast<bool (A::*)(const std::string&)>(&A::GetBool));
    c.method("SetTrigger", static_cast<void (A::*)(int)>(&A::SetTrigger));
    c.method("SetTrigger", static_cast<void (A::*)(const std::string&)>(&A::SetTrigger));
    c.method("ResetTrigger", static_cast<void (A::*)(int)>(&A::ResetTrigger));
    c.method("ResetTrigger", static_cast<void (A::*)(const std::string&)>(&A::ResetTrigger));
    // The plus sign turns the lambda into a plain function pointer. The wrappers are needed
    // because a method pointer does not carry the default start time.
    c.method(
        "Play", +[](A* a, int hash) { a->Play(hash); });
    c.method(
        "Play", +[](A* a, std::string name) { a->Play(name); });
    // The middle integer is accepted to fit the call's form and is not used.
    c.method(
        "Play", +[](A* a, int hash, int, float t) { a->Play(hash, t); });
    c.method(
        "Play", +[](A* a, std::string name, int, float t) { a->Play(name, t); });
    c.method("Rebind", &A::Rebind);
    c.method("IsInState", &A::IsInState);
    c.property<std::string>("currentStateName", [](A* a) { return a->currentStateName(); });
    c.property<float>("normalizedTime", [](A* a) { return a->normalizedTime(); });
    c.property<int>("parameterCount", [](A* a) { return a->parameterCount(); });
});
}  // namespace
}  // namespace engine
