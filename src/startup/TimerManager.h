#pragma once
// Ticks registered timer targets at a fixed interval (Const.TimerInterval seconds,
// 1 by default), counting the ticks each entry received. Entries can be stopped,
// marked for removal and re-admitted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/reflect/Value.h"
#include "src/common/Manager.h"

namespace game {

// What a timer target implements.
class ITimerBehaviour {
public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

// One registration; registration is by identity of this object.
class TimerInfo : public engine::Object {
public:
    TimerInfo() = default;
    TimerInfo(std::string name, engine::Object* targetObject)
        : target(targetObject), className_(std::move(name)) {}

    int64_t tick = 0;
    bool stop = false;
    bool delete_ = false;  // "delete" to the scripts
    engine::Ref<engine::Object> target;
    // A script table ticked through its TimerUpdate method instead of an object (given to
    // the scripts' TimerInfo.New; see ScriptTimerTarget): a callable value.
    engine::Value scriptTarget;
    std::string className_;  // "className" to the scripts: a descriptive name, not used by the ticks
};

class TimerManager : public Manager<TimerManager> {
public:
    float interval = 1.0f;
    std::vector<std::shared_ptr<TimerInfo>> objects;

    float Interval() const { return interval; }
    // Does not change a running schedule.
    void SetInterval(float value) { interval = value; }
    // Ticks now, then every `value` seconds.
    void StartTimer(float value);
    void StopTimer();
    void AddTimerEvent(std::shared_ptr<TimerInfo> info);
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // One tick.
    void Run();

    void OnEnable() override;

private:
    TimerInfo* Find(const std::shared_ptr<TimerInfo>& info) const;
    bool started_ = false;
};

}  // namespace game
