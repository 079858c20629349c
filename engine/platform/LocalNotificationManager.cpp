/*
 * Puts a per-frame component in front of the device's notification store: schedule, cancel and
 * dismiss calls go on to LocalNotifications, which holds the entries, while this class holds its
 * listeners and the time it began watching. Initialize must come first, since until then
 * scheduling is refused and Update returns at once. Each Update takes the entries that have come
 * due and hands them one by one to Report, which calls either the delivered or the expired
 * listeners.
 */
#include "engine/platform/LocalNotificationManager.h"

#include <algorithm>

#include "engine/reflect/Registry.h"
#include "engine/scene/HookGuard.h"

namespace engine {

void LocalNotificationManager::Initialize(const std::vector<NotificationChannel>& channels) {
    for (const auto& c : channels) LocalNotifications::RegisterChannel(c);
    // Only the first call sets the start of watching; a later one can register more channels
    // without moving the line between delivered and expired.
    if (!initialized_) watchingSince_ = LocalNotifications::Now();
    initialized_ = true;
}

std::shared_ptr<PendingNotification> LocalNotificationManager::ScheduleNotification(
    const GameNotification& n) {
    if (!initialized_) {
        Debug::LogError("LocalNotificationManager: schedule before Initialize; " + n.title + " is dropped");
        return nullptr;
    }
    auto pending = std::make_shared<PendingNotification>();
    pending->Notification = n;
    // Schedule takes its own copy, so the new id is written into this snapshot; cancelling the
    // entry later does not change the object handed out.
    pending->Notification.id = pending->Id = LocalNotifications::Schedule(n);
    pending->Reschedule = n.reschedule;
    return pending;
}

void LocalNotificationManager::CancelNotification(int id) {
    LocalNotifications::Cancel(id);
}
void LocalNotificationManager::CancelAllNotifications() {
    LocalNotifications::CancelAll();
}
void LocalNotificationManager::DismissAllNotifications() {
    LocalNotifications::DismissAll();
}

int LocalNotificationManager::AddDeliveredListener(Listener l) {
    // Both kinds of listener draw tokens from one counter, so a token alone tells RemoveListener
    // which entry to erase.
    listeners_.push_back({nextToken_, true, std::move(l)});
    return nextToken_++;
}

int LocalNotificationManager::AddExpiredListener(Listener l) {
    listeners_.push_back({nextToken_, false, std::move(l)});
    return nextToken_++;
}

void LocalNotificationManager::RemoveListener(int token) {
    std::erase_if(listeners_, [&](const Entry& e) { return e.token == token; });
}

void LocalNotificationManager::Update() {
    if (!initialized_) return;
    // DeliverDue has released its lock and returned copies before listeners run, so a listener may
    // schedule or cancel. With watching begun at 1000, an entry due at 999 is reported expired and
    // one due at 1000 delivered.
    for (const GameNotification& n : LocalNotifications::DeliverDue(LocalNotifications::Now()))
        Report(n, n.deliveryTime >= watchingSince_);
}

void LocalNotificationManager::Report(const GameNotification& n, bool delivered) {
    PendingNotification pending;
    pending.Id = n.id;
    pending.Reschedule = n.reschedule;
    pending.Notification = n;
    // A listener may add or remove listeners; those take effect from the next report.
    const std::vector<Entry> listeners = listeners_;
    for (const Entry& e : listeners) {
        if (e.delivered != delivered || !e.listener) continue;
        GuardedCall(this, delivered ? "OnNotificationDelivered" : "OnNotificationExpired",
                    [&] { e.listener(pending); });
    }
}

}  // namespace engine

namespace engine {
namespace {
// The getters reach into the nested Notification; for DeliveryTime, a stored 1,500,000
// microseconds reads as 1.5.
ClassRegistrar<PendingNotification, Object> regPending(
    "PendingNotification", [](ClassBuilder<PendingNotification>& c) {
        c.inNamespace("Engine");
        c.field("Id", &PendingNotification::Id);
        c.field("Reschedule", &PendingNotification::Reschedule);
        c.property<std::string>("Title", [](PendingNotification* p) { return p->Notification.title; });
        c.property<std::string>("Body", [](PendingNotification* p) { return p->Notification.body; });
        c.property<std::string>("Group", [](PendingNotification* p) { return p->Notification.group; });
        // Seconds since 1970-01-01 UTC, as os.time() counts.
        c.property<double>("DeliveryTime",
                           [](PendingNotification* p) { return p->Notification.deliveryTime / 1e6; });
    });
ClassRegistrar<LocalNotificationManager, MonoBehaviour> regManager(
    "LocalNotificationManager", [](ClassBuilder<LocalNotificationManager>& c) {
        c.inNamespace("Engine");
        c.method("CancelNotification", &LocalNotificationManager::CancelNotification);
        c.method("CancelAllNotifications", &LocalNotificationManager::CancelAllNotifications);
        c.method("DismissAllNotifications", &LocalNotificationManager::DismissAllNotifications);
        c.property("Initialized", &LocalNotificationManager::Initialized);
    });
}  // namespace
}  // namespace engine
