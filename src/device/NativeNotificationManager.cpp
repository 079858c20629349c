/*
 * Turns script requests into notifications held by the engine's LocalNotificationManager. Message
 * converts a delay into a delivery time and passes it to SendNotification, which fills in the
 * request and schedules it. Every path that needs the engine's manager gets it through Platform,
 * except OnDisable. The engine side counts time in microseconds, while SendNotification takes
 * seconds.
 */
#include "src/device/NativeNotificationManager.h"

#include <cmath>

#include "engine/core/Debug.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "src/storage/LogUtil.h"

namespace game {

// Stores what it finds or adds in `manager`, so later calls return the same component and the
// warning is not repeated while that reference holds.
engine::LocalNotificationManager* NativeNotificationManager::Platform() {
    if (!manager) {
        engine::LocalNotificationManager* own = GetComponent<engine::LocalNotificationManager>();
        if (!own) {
            engine::Debug::LogWarning(
                "NativeNotificationManager: no notification manager is set; adding one");
            own = gameObject()->AddComponent<engine::LocalNotificationManager>();
        }
        manager = own;
    }
    return manager.get();
}

void NativeNotificationManager::OnEnable() {
    engine::LocalNotificationManager* m = Platform();
    // Runs once per component: disabling and enabling it again only adds the listeners back and
    // keeps what has been scheduled since.
    if (!channelReady_) {
        channelReady_ = true;
        m->Initialize({{ChannelId, ChannelName, ChannelDescription}});
        // Nothing an earlier run scheduled survives a start.
        m->CancelAllNotifications();
        // Cancelling deals with notifications still scheduled, dismissing with those already
        // shown, so both calls are needed.
        m->DismissAllNotifications();
    }
    // The game has nothing to do when a notification arrives or lapses.
    deliveredToken_ = m->AddDeliveredListener([](const engine::PendingNotification&) {});
    // Both tokens are kept because OnDisable needs them to remove these listeners; without that,
    // each new enable would add another pair.
    expiredToken_ = m->AddExpiredListener([](const engine::PendingNotification&) {});
}

void NativeNotificationManager::OnDisable() {
    // Reads `manager` directly, since Platform could add a component to an object that is being
    // disabled.
    if (engine::LocalNotificationManager* m = manager.get()) {
        m->RemoveListener(deliveredToken_);
        m->RemoveListener(expiredToken_);
    }
}

void NativeNotificationManager::Message(const std::string& title, const std::string& body, int delay,
                                        bool isRepeatDay, int /*requestCode*/) {
    const int64_t now = engine::LocalNotifications::Now();
    // Widened before multiplying: in 32 bits the product would overflow from a delay of 2148
    // seconds. A delay of 5 adds 5000000 microseconds.
    const int64_t deliveryTime = now + static_cast<int64_t>(delay) * 1000000;
    // Catches a zero or negative delay, and returns before anything is logged.
    if (deliveryTime <= now) return;
    // Goes back to seconds for SendNotification. For present-day times a double is fine enough
    // that llround there recovers the same microsecond.
    SendNotification(title, body, static_cast<double>(deliveryTime) / 1e6, isRepeatDay, ChannelId,
                     "n_small_icon", "n_large_icon");
    LogUtil::WriteGame(title + "," + body + "," + std::to_string(delay));
}

std::shared_ptr<engine::PendingNotification> NativeNotificationManager::SendNotification(
    const std::string& title, const std::string& body, double deliveryTime, bool reschedule,
    const std::string& channelId, const std::string& smallIcon, const std::string& largeIcon) {
    engine::LocalNotificationManager* m = Platform();
    // NaN or infinity has no meaningful llround result, so it is turned away before the
    // conversion.
    if (!std::isfinite(deliveryTime)) return nullptr;
    engine::GameNotification n;
    n.title = title;
    n.body = body;
    n.group = channelId.empty() ? ChannelId : channelId;
    // Rounds to the nearest microsecond: 1700000000.5 seconds becomes 1700000000500000.
    n.deliveryTime = std::llround(deliveryTime * 1e6);
    n.smallIcon = smallIcon;
    n.largeIcon = largeIcon;
    n.showTimestamp = true;
    n.reschedule = reschedule;
    auto pending = m->ScheduleNotification(n);
    // The flag is set on the returned object as well as on the request; a null result means
    // nothing was scheduled and is passed on.
    if (pending) pending->Reschedule = reschedule;
    return pending;
}

void NativeNotificationManager::CancelPendingNotificationItem(
    const std::shared_ptr<engine::PendingNotification>& pending) {
    // Null is accepted, so a caller can hand over SendNotification's result without checking it.
    if (pending) Platform()->CancelNotification(pending->Id);
}

void NativeNotificationManager::CancelPendingNotificationAll() {
    engine::LocalNotificationManager* m = Platform();
    m->CancelAllNotifications();
    m->DismissAllNotifications();
    LogUtil::WriteGame("CancelAllNotifications");
}

void NativeNotificationManager::Clean() {
    CancelPendingNotificationAll();
}

}  // namespace game

namespace game {
namespace {
engine::ClassRegistrar<NativeNotificationManager, engine::MonoBehaviour> reg(
    "NativeNotificationManager", [](engine::ClassBuilder<NativeNotificationManager>& c) {
        c.staticField("instance", &NativeNotificationManager::instance);
        c.field("manager", &NativeNotificationManager::manager);
        c.staticProperty<std::string>("ChannelId",
                                      [] { return std::string(NativeNotificationManager::ChannelId); });
        c.method("SendNotification", &NativeNotificationManager::SendNotification);
        c.method("CancelPendingNotificationItem", &NativeNotificationManager::CancelPendingNotificationItem);
        c.method("CancelPendingNotificationAll", &NativeNotificationManager::CancelPendingNotificationAll);
        c.method("Message", &NativeNotificationManager::Message);
        c.method("Clean", &NativeNotificationManager::Clean);
    });
}  // namespace
}  // namespace game
