/*
 * Keeps scheduled and shown notifications in two in-memory lists backed by one SQLite table, whose
 * shown column says which list a row belongs to. Calls that read or change entries take the
 * store's mutex and let Ensure load the rows for the current data path; changes go to the lists
 * and, through PlayerPrefs::UseDatabase, to the table. The locks are thus taken in a fixed order,
 * the store's first and the preferences' second. Entries move one way, from scheduled to shown,
 * when DeliverDue is given a time at or past their delivery time.
 */
#include "engine/platform/LocalNotifications.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "engine/core/DateTime.h"
#include "engine/core/Debug.h"
#include "engine/scene/SceneHost.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"

namespace engine {
namespace {

// AUTOINCREMENT: an id is never handed out twice, so a stale id cannot cancel a newer entry.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS local_notifications (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "shown INTEGER NOT NULL, delivery INTEGER NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, "
    "grp TEXT NOT NULL, small_icon TEXT NOT NULL, large_icon TEXT NOT NULL, show_timestamp INTEGER NOT NULL, "
    "reschedule INTEGER NOT NULL)";

// Matches the ORDER BY in Ensure, so loaded and newly inserted entries form one sorted list. Two
// entries due at 500 with ids 4 and 2 come out as 2, 4.
bool Earlier(const GameNotification& a, const GameNotification& b) {
    return a.deliveryTime != b.deliveryTime ? a.deliveryTime < b.deliveryTime : a.id < b.id;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` need not outlive the call. Parameter
// indexes start at 1, while the column indexes in ColumnText start at 0.
void BindText(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // The byte count is asked for after sqlite3_column_text, so it measures the UTF-8 text and
    // keeps embedded zero bytes; a NULL column gives an empty string.
    return std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

// Runs one statement; `bind` fills its parameters, `row` reads each result row.
bool Run(sqlite3* db, const char* sql, const auto& bind, const auto& row) {
    if (!db) return false;
    // The table is created before each statement because the connection can change between calls:
    // PlayerPrefs may have opened another path or fallen back to an empty in-memory database.
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Debug::LogError(std::string("LocalNotifications: ") + sqlite3_errmsg(db));
        return false;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        Debug::LogError(std::string("LocalNotifications: ") + sqlite3_errmsg(db));
        return false;
    }
    bind(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
    if (rc != SQLITE_DONE) Debug::LogError(std::string("LocalNotifications: ") + sqlite3_errmsg(db));
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
}

void NoBind(sqlite3_stmt*) {}
void NoRow(sqlite3_stmt*) {}

void RunInDatabase(const char* sql, const auto& bind, const auto& row) {
    PlayerPrefs::UseDatabase([&](sqlite3* db) { Run(db, sql, bind, row); });
}

void RunInDatabase(const char* sql, const auto& bind) {
    RunInDatabase(sql, bind, NoRow);
}

struct Store {
    std::mutex mutex;
    bool loaded = false;
    std::string loadedFor;                    // the persistentDataPath the lists were read from
    std::vector<GameNotification> scheduled;  // earliest first
    std::vector<GameNotification> shown;
    std::vector<NotificationChannel> channels;

    // The caller holds `mutex`. `loaded` is set before the query, so a failed read is not tried
    // again on each call, while a changed data path does cause a new read. Channels are not in the
    // table and stay as they are.
    void Ensure() {
        if (loaded && loadedFor == Application::persistentDataPath) return;
        loaded = true;
        loadedFor = Application::persistentDataPath;
        scheduled.clear();
        shown.clear();
        RunInDatabase(
            "SELECT id, shown, delivery, title, body, grp, small_icon, large_icon, show_timestamp, "
            "reschedule "
            "FROM local_notifications ORDER BY delivery, id",
            NoBind, [&](sqlite3_stmt* s) {
                GameNotification n;
                n.id = sqlite3_column_int(s, 0);
                n.deliveryTime = sqlite3_column_int64(s, 2);
                n.title = ColumnText(s, 3);
                n.body = ColumnText(s, 4);
                n.group = ColumnText(s, 5);
                n.smallIcon = ColumnText(s, 6);
                n.largeIcon = ColumnText(s, 7);
                n.showTimestamp = sqlite3_column_int(s, 8) != 0;
                n.reschedule = sqlite3_column_int(s, 9) != 0;
                (sqlite3_column_int(s, 1) ? shown : scheduled).push_back(std::move(n));
            });
    }
};

Store& Notifications() {
    static Store store;
    return store;
}

struct ClockAnchor {
    std::mutex mutex;
    const SceneHost* engine = nullptr;
    int64_t wallMicros = 0;
    double simulatedSeconds = 0;
};

}  // namespace

int64_t LocalNotifications::Now() {
    SceneHost* e = SceneHost::Instance();
    if (!e || e->realClock()) return DateTime::UnixMicrosNow();
    static ClockAnchor anchor;
    std::lock_guard lock(anchor.mutex);
    const double simulated = Time::realtimeSinceStartupAsDouble;
    // A new engine starts its clock again; so does the anchor.
    if (anchor.engine != e || simulated < anchor.simulatedSeconds) {
        // Comparing the times as well catches a new engine placed at the old one's address, if its
        // clock reads less than the anchored value.
        anchor.engine = e;
        anchor.wallMicros = DateTime::UnixMicrosNow();
        anchor.simulatedSeconds = simulated;
    }
    // An anchor taken at 2.0 simulated seconds and read at 3.5 gives the anchored wall time plus
    // 1,500,000 microseconds, however long the run really took.
    return anchor.wallMicros + static_cast<int64_t>((simulated - anchor.simulatedSeconds) * 1e6);
}

void LocalNotifications::RegisterChannel(const NotificationChannel& channel) {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    // A known id is overwritten in place, so registering the same channels again adds no
    // duplicates.
    auto it = std::find_if(s.channels.begin(), s.channels.end(),
                           [&](const NotificationChannel& c) { return c.id == channel.id; });
    if (it != s.channels.end())
        *it = channel;
    else
        s.channels.push_back(channel);
}

std::vector<NotificationChannel> LocalNotifications::Channels() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    return s.channels;
}

int LocalNotifications::Schedule(GameNotification n) {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    int64_t id = 0;
    PlayerPrefs::UseDatabase([&](sqlite3* db) {
        const bool ok = Run(
            db,
            "INSERT INTO local_notifications (shown, delivery, title, body, grp, small_icon, large_icon, "
            "show_timestamp, reschedule) VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            [&](sqlite3_stmt* st) {
                sqlite3_bind_int64(st, 1, n.deliveryTime);
                BindText(st, 2, n.title);
                BindText(st, 3, n.body);
                BindText(st, 4, n.group);
                BindText(st, 5, n.smallIcon);
                BindText(st, 6, n.largeIcon);
                sqlite3_bind_int(st, 7, n.showTimestamp ? 1 : 0);
                sqlite3_bind_int(st, 8, n.reschedule ? 1 : 0);
            },
            NoRow);
        // The row id is that of the connection's latest insert, so it is read inside the same
        // UseDatabase call, before the lock lets another insert in. On failure `id` stays 0, a
        // value AUTOINCREMENT does not hand out here, as its ids start at 1.
        if (ok) id = sqlite3_last_insert_rowid(db);
    });
    // Without a database the entry still fires in this run, under an id of its own.
    if (id <= 0) {
        // With ids 3 and 7 in the lists the new entry gets 8; shown entries count too, which keeps
        // ids distinct across both lists.
        int highest = 0;
        for (const auto* list : {&s.scheduled, &s.shown})
            for (const auto& e : *list) highest = std::max(highest, e.id);
        id = highest + 1;
    }
    // The id is set before the search because Earlier uses it to break ties.
    n.id = static_cast<int>(id);
    s.scheduled.insert(std::upper_bound(s.scheduled.begin(), s.scheduled.end(), n, Earlier), n);
    return n.id;
}

bool LocalNotifications::Cancel(int id) {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    auto it = std::find_if(s.scheduled.begin(), s.scheduled.end(),
                           [&](const GameNotification& n) { return n.id == id; });
    // An entry already shown is not found here, and the `shown = 0` condition below spares its row
    // as well.
    if (it == s.scheduled.end()) return false;
    s.scheduled.erase(it);
    RunInDatabase("DELETE FROM local_notifications WHERE id = ?1 AND shown = 0",
                  [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 1, id); });
    return true;
}

void LocalNotifications::CancelAll() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    s.scheduled.clear();
    RunInDatabase("DELETE FROM local_notifications WHERE shown = 0", NoBind);
}

void LocalNotifications::DismissAll() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    s.shown.clear();
    RunInDatabase("DELETE FROM local_notifications WHERE shown = 1", NoBind);
}

std::vector<GameNotification> LocalNotifications::Scheduled() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    return s.scheduled;
}

std::vector<GameNotification> LocalNotifications::Shown() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    return s.shown;
}

std::vector<GameNotification> LocalNotifications::DeliverDue(int64_t now) {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    // The list is sorted, so the frames with nothing due cost one comparison.
    auto end = std::find_if(s.scheduled.begin(), s.scheduled.end(),
                            [&](const GameNotification& n) { return n.deliveryTime > now; });
    // With `now` at 100 and deliveries at 40, 100 and 130, the first two are copied out and moved
    // to shown, and 130 stays. The UPDATE below uses the same limit, so the rows follow the lists.
    std::vector<GameNotification> due(s.scheduled.begin(), end);
    if (due.empty()) return due;
    s.scheduled.erase(s.scheduled.begin(), end);
    s.shown.insert(s.shown.end(), due.begin(), due.end());
    RunInDatabase("UPDATE local_notifications SET shown = 1 WHERE shown = 0 AND delivery <= ?1",
                  [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, now); });
    return due;
}

// The rows stay in the database, and clearing `loaded` makes the next Ensure read them back.
// Channels have no rows and must be registered again.
void LocalNotifications::ForgetForTests() {
    Store& s = Notifications();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.scheduled.clear();
    s.shown.clear();
    s.channels.clear();
}

}  // namespace engine
