#include "src/startup/TimerManager.h"

#include <algorithm>

#include "engine/reflect/Registry.h"
#include "src/startup/Const.h"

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
        if (!timer) continue;
        timer->TimerUpdate();
        ++entry->tick;
    }
    for (size_t i = objects.size(); i-- > 0;)
        if (objects[i]->delete_) objects.erase(objects.begin() + static_cast<long>(i));
}

namespace {
engine::ClassRegistrar<TimerInfo, engine::Object> regInfo("TimerInfo", [](engine::ClassBuilder<TimerInfo>& c) {
    c.constructible();
    c.field("tick", &TimerInfo::tick);
    c.field("stop", &TimerInfo::stop);
    c.field("delete", &TimerInfo::delete_);
    c.field("target", &TimerInfo::target);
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
