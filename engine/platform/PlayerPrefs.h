#pragma once
// The platform's persistent key-value preferences, kept in SQLite at
// Application::persistentDataPath + "/PlayerPrefs.sqlite". Every write is committed at once.
#include <functional>
#include <string>

struct sqlite3;

namespace engine {

class PlayerPrefs {
public:
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);

    // A key that is missing, or holds a value of another type, gives `defaultValue`.
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes are already durable; this only folds the write-ahead log into the database file.
    static void Save();

    // Closes the database; the next call opens it again (at the then current persistentDataPath).
    static void Close();

    // Runs `work` on the preferences database under its lock, so that other engine facilities
    // keep their tables in the same file. `work` gets null when no database could be opened.
    static void UseDatabase(const std::function<void(sqlite3*)>& work);
};

}  // namespace engine
