#pragma once
// The device's local notifications: entries scheduled for a delivery time come due on the
// engine's clock (real, or simulated in tests and fast runs), move to the shown list and
// are reported to the manager component. Scheduled and shown entries are kept in the
// preferences database, so they outlast the run as they do on a phone.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// A notification as the game describes it.
struct GameNotification {
    int id = 0;  // given when scheduled; ids are never reused
    std::string title;
    std::string body;
    std::string group;  // the channel it is filed under
    std::string smallIcon;
    std::string largeIcon;
    bool showTimestamp = false;
    int64_t deliveryTime = 0;  // microseconds since 1970-01-01 UTC on the notification clock
    bool reschedule = false;   // kept, and shown to the game; nothing else depends on it here
};

struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
};

class LocalNotifications {
public:
    // Now on the notification clock: the wall clock under a real engine clock; under a
    // simulated one the wall clock at the first look, advanced by the simulated seconds since.
    static int64_t Now();

    static void RegisterChannel(const NotificationChannel& channel);
    static std::vector<NotificationChannel> Channels();

    // Schedules `n` (its id is ignored) and returns the new entry's id.
    static int Schedule(GameNotification n);
    // Cancels one scheduled entry; false when no scheduled entry has that id.
    static bool Cancel(int id);
    static void CancelAll();
    // Removes shown entries.
    static void DismissAll();

    // Scheduled entries, earliest delivery first (ties in scheduling order).
    static std::vector<GameNotification> Scheduled();
    // Shown entries, in the order they were shown.
    static std::vector<GameNotification> Shown();

    // Shows every scheduled entry due at `now` and returns them, earliest first.
    static std::vector<GameNotification> DeliverDue(int64_t now);

    // Drops what is held in memory, so the next call reads the database again (a new run).
    static void ForgetForTests();
};

}  // namespace engine
