#include "src/startup/TimerManager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/reflect/Registry.h"
#include "src/common/Const.h"

namespace game {

void TimerManager::OnEnable() {
    if (started_) return;
    started_ = true;
    StartTimer(static_cast<float>(Const::TimerInterval));
}

void TimerManager::StartTimer(float value) {
    interval = value;
    // A second start replaces the first schedule rather than running two.
    CancelInvoke("Run");
    Run();
    if (value > 0) InvokeRepeating("Run", value, value);
}

void TimerManager::StopTimer() { CancelInvoke("Run"); }

TimerInfo* TimerManager::Find(const std::shared_ptr<TimerInfo>& info) const {
    auto it = std::find(objects.begin(), objects.end(), info);
    return it == objects.end() ? nullptr : it->get();
}

void TimerManager::AddTimerEvent(std::shared_ptr<TimerInfo> info) {
    if (info && !Find(info)) objects.push_back(std::move(info));
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (TimerInfo* t = Find(info)) t->delete_ = true;
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (TimerInfo* t = Find(info)) t->stop = true;
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (TimerInfo* t = Find(info)) t->delete_ = false;
}

void TimerManager::Run() {
    if (objects.empty()) return;
    // Entries added by a target during the loop are reached in this same tick; removal
    // waits for the end, so positions do not move meanwhile. An exception from a target
    // ends the tick (the caller logs it).
    for (size_t i = 0; i < objects.size(); ++i) {
        std::shared_ptr<TimerInfo> entry = objects[i];
        if (entry->delete_ || entry->stop) continue;
        // A target the scene graph has destroyed is skipped, like one without the interface.
        auto* timer = dynamic_cast<ITimerBehaviour*>(entry->target.get());
        engine::ValueFunction* script = timer ? nullptr : entry->scriptTarget.asFunction();
        if (timer)
            timer->TimerUpdate();
        else if (script && script->callable())
            script->Call({});  // a script error is reported by the runtime; the tick goes on
        else
            continue;
        ++entry->tick;
    }
    for (size_t i = objects.size(); i-- > 0;)
        if (objects[i]->delete_) objects.erase(objects.begin() + static_cast<long>(i));
}

namespace {
engine::ClassRegistrar<TimerInfo, engine::Object> regInfo("TimerInfo", [](engine::ClassBuilder<TimerInfo>& c) {
    c.constructible();
    // With (className, target); the scripts' New also takes a table as the target.
    c.staticMethod("New", +[](const std::string& className, engine::Object* target) {
        return std::make_shared<TimerInfo>(className, target);
    });
    c.field("tick", &TimerInfo::tick);
    c.field("stop", &TimerInfo::stop);
    c.field("delete", &TimerInfo::delete_);
    // The object, or the script table given to New; nil clears it.
    c.property<engine::Value>(
        "target",
        [](TimerInfo* t) { return t->target ? engine::Value(t->target) : t->scriptTarget; },
        [](TimerInfo* t, const engine::Value& v) {
            engine::Ref<engine::Object> object;
            if (!engine::ValueTraits<engine::Ref<engine::Object>>::From(v, object)) throw std::invalid_argument(
                "TimerInfo.target takes an object or nil (a script table is given to TimerInfo.New)");
            t->target = object;
            t->scriptTarget = engine::Value();
        });
    c.field("className", &TimerInfo::className_);
});
engine::ClassRegistrar<TimerManager, engine::MonoBehaviour> reg("TimerManager", [](engine::ClassBuilder<TimerManager>& c) {
    c.staticField("instance", &TimerManager::instance);
    c.property("Interval", &TimerManager::Interval, &TimerManager::SetInterval);
    c.method("StartTimer", &TimerManager::StartTimer);
    c.method("StopTimer", &TimerManager::StopTimer);
    c.method("AddTimerEvent", &TimerManager::AddTimerEvent);
    c.method("RemoveTimerEvent", &TimerManager::RemoveTimerEvent);
    c.method("StopTimerEvent", &TimerManager::StopTimerEvent);
    c.method("ResumeTimerEvent", &TimerManager::ResumeTimerEvent);
    c.method("Run", &TimerManager::Run);
});
}  // namespace

}  // namespace game
