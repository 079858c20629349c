/*
 * Stores typed key-value preferences in one SQLite table through a single process-wide connection.
 * Each public call locks the store's mutex, and all but Save and Close also run Ensure, which
 * opens the database or reopens it when the data path has changed. Reads and writes then reuse
 * statements prepared at opening. When the file cannot be used, an empty in-memory database takes
 * its place, so callers go on working. UseDatabase lends the same connection to other engine code.
 */
#include "engine/platform/PlayerPrefs.h"
#include "engine/reflect/Registry.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"

namespace engine {
namespace {

// These numbers are stored in the file, so changing one would make existing entries read as
// another type. 0 is kept free because Read takes it as any kind.
enum Kind : int { kInt = 1, kFloat = 2, kString = 3 };

// `value` has no declared type, so SQLite keeps integers, reals and text as they were bound.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)";

struct Store {
    std::mutex mutex;
    bool open = false;
    bool onDisk = false;
    std::string openedFor;  // the persistentDataPath this connection belongs to
    std::string file;
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* clear = nullptr;

    ~Store() { Close(); }

    void Close() {
        // Statements are finalized first because sqlite3_close refuses a connection that still has
        // some. Finalizing null does nothing, so a half-prepared store can be closed too.
        for (sqlite3_stmt** s : {&get, &set, &erase, &clear}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db) sqlite3_close(db);
        db = nullptr;
        open = false;
        onDisk = false;
    }

    // Runs the schema and prepares the statements; false leaves the reason in sqlite3_errmsg.
    bool Prepare(bool wal) {
        // WAL: a commit needs no sync of the main file, and a process that dies loses nothing committed.
        if (wal && sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        if (wal && sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        // The read statement yields the kind as column 0 and the value as column 1. The chain
        // stops at the first failure, and Close finalizes whichever statements were ready.
        return sqlite3_prepare_v2(db, "SELECT kind, value FROM prefs WHERE key = ?1", -1, &get, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)",
                                  -1, &set, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &erase, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "DELETE FROM prefs", -1, &clear, nullptr) == SQLITE_OK;
    }

    // Preferences that last only for this run, used when the file cannot serve.
    void OpenInMemory() {
        Close();
        if (sqlite3_open(":memory:", &db) != SQLITE_OK || !Prepare(false)) Close();
        // Set even when no database could be opened, so Ensure does not try again on each call;
        // `db` and the statements are then null, which the callers test for.
        open = true;
    }

    // `why` is a string of its own, so it outlasts the connection that produced the message, which
    // OpenInMemory closes. The file on disk is left as it is.
    void FailOver(const std::string& why) {
        Debug::LogError("PlayerPrefs: cannot use " + file + " (" + why +
                        "); preferences are empty for this run");
        OpenInMemory();
    }

    void Ensure() {
        // After a failover the path still matches, so the in-memory database stays until the path
        // changes or Close is called.
        if (open && openedFor == Application::persistentDataPath) return;
        Close();
        openedFor = Application::persistentDataPath;
        if (openedFor.empty()) {
            file = ":memory:";
            Debug::LogWarning(
                "PlayerPrefs: no persistent data path is set; preferences are kept for this run only");
            OpenInMemory();
            return;
        }
        file = openedFor + "/PlayerPrefs.sqlite";
        std::error_code ec;
        std::filesystem::create_directories(openedFor, ec);
        if (ec) {
            FailOver(ec.message());
            return;
        }
        const int rc =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK || !Prepare(true)) {
            // A garbage file opens fine; it shows itself on the first statement.
            FailOver(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            return;
        }
        // Later statements wait up to two seconds for another connection's lock before they fail
        // as busy.
        sqlite3_busy_timeout(db, 2000);
        open = true;
        onDisk = true;
    }

    // Steps a bound statement to its end; reports and recovers from a database gone bad under us.
    int Step(sqlite3_stmt* statement, const std::string& key) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
        const std::string why = sqlite3_errmsg(db);
        sqlite3_reset(statement);
        // The low byte holds the primary result code: an extended 267 becomes 11, SQLITE_CORRUPT.
        const int primary = rc & 0xff;
        // FailOver finalizes the statements, so `statement` must not be used after it; callers
        // return or look at the member again.
        if (onDisk && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB))
            FailOver(why);
        else
            Debug::LogError("PlayerPrefs: " + key + ": " + why);
        return rc;
    }

    void Write(const std::string& key, Kind kind, const auto& bindValue) {
        std::lock_guard lock(mutex);
        Ensure();
        if (!set) return;
        // SQLITE_STATIC leaves the bytes uncopied, which works because the statement is stepped
        // before the caller's string can go away.
        sqlite3_bind_text(set, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(set, 2, kind);
        bindValue(set);
        if (Step(set, key) != SQLITE_DONE) return;
        sqlite3_reset(set);
        sqlite3_clear_bindings(set);
    }

    // Calls `read(statement)` when `key` holds a value of `kind`; false otherwise.
    bool Read(const std::string& key, Kind kind, const auto& read) {
        std::lock_guard lock(mutex);
        Ensure();
        if (!get) return false;
        sqlite3_bind_text(get, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        bool found = false;
        if (Step(get, key) == SQLITE_ROW) {
            found = kind == 0 || sqlite3_column_int(get, 0) == kind;
            // The value is read before the reset, which ends the row and the life of its text
            // pointer. A kind mismatch leaves `read` uncalled, so the getter keeps its default.
            if (found && kind != 0) read(get);
        }
        // Tested again because a failover in Step may have replaced the statement or left it null.
        // The reset also ends the SELECT, which would otherwise hold its read transaction open.
        if (get) {
            sqlite3_reset(get);
            sqlite3_clear_bindings(get);
        }
        return found;
    }
};

Store& Prefs() {
    static Store store;
    return store;
}

}  // namespace

void PlayerPrefs::SetInt(const std::string& key, int value) {
    Prefs().Write(key, kInt, [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 3, value); });
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    // SQLite keeps NaN as NULL; the reader turns NULL back into NaN.
    Prefs().Write(key, kFloat, [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 3, value); });
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Prefs().Write(key, kString, [&](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    });
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    int value = defaultValue;
    Prefs().Read(key, kInt, [&](sqlite3_stmt* s) { value = sqlite3_column_int(s, 1); });
    return value;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    float value = defaultValue;
    Prefs().Read(key, kFloat, [&](sqlite3_stmt* s) {
        value = sqlite3_column_type(s, 1) == SQLITE_NULL ? std::numeric_limits<float>::quiet_NaN()
                                                         : static_cast<float>(sqlite3_column_double(s, 1));
    });
    return value;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    std::string value = defaultValue;
    Prefs().Read(key, kString, [&](sqlite3_stmt* s) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        value.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 1)));
    });
    return value;
}

bool PlayerPrefs::HasKey(const std::string& key) {
    // Kind 0 matches a row of any type and skips the callback.
    return Prefs().Read(key, static_cast<Kind>(0), [](sqlite3_stmt*) {});
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    Store& store = Prefs();
    std::lock_guard lock(store.mutex);
    store.Ensure();
    if (!store.erase) return;
    sqlite3_bind_text(store.erase, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    // On failure Step has already reset the statement, or closed it along with the connection.
    if (store.Step(store.erase, key) != SQLITE_DONE) return;
    sqlite3_reset(store.erase);
    sqlite3_clear_bindings(store.erase);
}

void PlayerPrefs::DeleteAll() {
    Store& store = Prefs();
    std::lock_guard lock(store.mutex);
    store.Ensure();
    if (!store.clear) return;
    if (store.Step(store.clear, "DeleteAll") != SQLITE_DONE) return;
    sqlite3_reset(store.clear);
}

void PlayerPrefs::Save() {
    Store& store = Prefs();
    std::lock_guard lock(store.mutex);
    // Save does not open a closed database, and an in-memory one has no log to fold. PASSIVE
    // copies what it can without waiting for readers or writers.
    if (store.open && store.onDisk)
        sqlite3_wal_checkpoint_v2(store.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void PlayerPrefs::UseDatabase(const std::function<void(sqlite3*)>& work) {
    Store& store = Prefs();
    std::lock_guard lock(store.mutex);
    store.Ensure();
    // `work` runs with the mutex held, and std::mutex is not recursive: calling another
    // PlayerPrefs method from inside it would deadlock. The pointer must not be kept, as a later
    // Ensure or Close may close the connection.
    work(store.db);
}

void PlayerPrefs::Close() {
    Store& store = Prefs();
    std::lock_guard lock(store.mutex);
    store.Close();
}

}  // namespace engine

namespace engine {
namespace {
// Defaults are optional in the scripts, as on the platform.
ClassRegistrar<StaticClass> regPlayerPrefs("PlayerPrefs", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("SetInt", &PlayerPrefs::SetInt);
    c.staticMethod("SetFloat", &PlayerPrefs::SetFloat);
    c.staticMethod("SetString", &PlayerPrefs::SetString);
    // A function pointer carries no default arguments, so each getter is registered twice, with
    // and without the default; the unary + turns the lambda into a plain function pointer.
    c.staticMethod("GetInt", +[](const std::string& k) { return PlayerPrefs::GetInt(k); });
    c.staticMethod("GetInt", +[](const std::string& k, int d) { return PlayerPrefs::GetInt(k, d); });
    c.staticMethod("GetFloat", +[](const std::string& k) { return PlayerPrefs::GetFloat(k); });
    c.staticMethod("GetFloat", +[](const std::string& k, float d) { return PlayerPrefs::GetFloat(k, d); });
    c.staticMethod("GetString", +[](const std::string& k) { return PlayerPrefs::GetString(k); });
    c.staticMethod("GetString", +[](const std::string& k, const std::string& d) { return PlayerPrefs::GetString(k, d); });
    c.staticMethod("HasKey", &PlayerPrefs::HasKey);
    c.staticMethod("DeleteKey", &PlayerPrefs::DeleteKey);
    c.staticMethod("DeleteAll", &PlayerPrefs::DeleteAll);
    c.staticMethod("Save", &PlayerPrefs::Save);
});
}  // namespace
}  // namespace engine
