#pragma once
// The notification manager component the game sets up in its templates: initialised with
// its channels, it schedules, cancels and dismisses the device's local notifications and,
// each frame, reports the ones that came due: "delivered" while it watched, "expired" when
// they came due before it started watching (the run was not there to see them).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/LocalNotifications.h"
#include "engine/scene/Component.h"

namespace engine {

// A scheduled entry as the manager hands it out.
class PendingNotification : public Object {
public:
    int Id = 0;
    bool Reschedule = false;
    GameNotification Notification;
};

class LocalNotificationManager : public MonoBehaviour {
public:
    using Listener = std::function<void(const PendingNotification&)>;

    // Registers the channels; only an initialised manager schedules and reports.
    void Initialize(const std::vector<NotificationChannel>& channels);
    bool Initialized() const { return initialized_; }

    // Schedules `n` (filed under its group); null before Initialize.
    std::shared_ptr<PendingNotification> ScheduleNotification(const GameNotification& n);
    void CancelNotification(int id);
    void CancelAllNotifications();
    void DismissAllNotifications();

    // Listeners are called on the main thread; the token removes them again.
    int AddDeliveredListener(Listener l);
    int AddExpiredListener(Listener l);
    void RemoveListener(int token);

    void Update() override;

private:
    struct Entry {
        int token;
        bool delivered;
        Listener listener;
    };
    void Report(const GameNotification& n, bool delivered);

    bool initialized_ = false;
    int64_t watchingSince_ = 0;
    int nextToken_ = 1;
    std::vector<Entry> listeners_;
};

}  // namespace engine
