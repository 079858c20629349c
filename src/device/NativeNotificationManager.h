#pragma once
// Schedules and cancels the phone's local notifications for the scripts, through the
// engine's notification manager set in the template (`manager`). Its first enable files
// the one channel and clears everything an earlier run left scheduled or shown.
#include <memory>
#include <string>

#include "engine/platform/LocalNotificationManager.h"
#include "src/common/Manager.h"

namespace game {

class NativeNotificationManager : public Manager<NativeNotificationManager> {
public:
    static constexpr const char* ChannelId = "game_channel";
    static constexpr const char* ChannelName = "Default Game Channel";
    static constexpr const char* ChannelDescription = "Generic notifications";

    engine::Ref<engine::LocalNotificationManager> manager;

    // A notification `delay` seconds from now; a delay of 0 or less schedules nothing.
    void Message(const std::string& title, const std::string& body, int delay, bool isRepeatDay,
                 int requestCode);
    // `deliveryTime` in seconds since 1970-01-01 UTC (os.time() in the scripts); an empty
    // channel id files it under "game_channel". Null when nothing could be scheduled.
    std::shared_ptr<engine::PendingNotification> SendNotification(
        const std::string& title, const std::string& body, double deliveryTime, bool reschedule,
        const std::string& channelId, const std::string& smallIcon, const std::string& largeIcon);
    void CancelPendingNotificationItem(const std::shared_ptr<engine::PendingNotification>& pending);
    void CancelPendingNotificationAll();
    void Clean();

    void OnEnable() override;
    void OnDisable() override;

private:
    // The manager set in the template; one on this object when the template left it unset.
    engine::LocalNotificationManager* Platform();

    bool channelReady_ = false;
    int deliveredToken_ = 0;
    int expiredToken_ = 0;
};

}  // namespace game
