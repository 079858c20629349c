/*
 * Loads the country, language and text tables for the current language and answers lookups by code
 * or id. The order in init matters: the code tables come first, then the language and country are
 * settled from settings or device, then the language table names the folder the texts are read
 * from. All of this lives in static maps that the lookups read, with English texts standing in for
 * ids the chosen language lacks. The last part converts the code and id tables to and from script
 * values and registers the class.
 */
#include "src/text/Localization.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/reflect/Registry.h"
#include "src/device/DeviceHelper.h"
#include "src/storage/IniUtil.h"
#include "src/storage/LogUtil.h"
#include "src/storage/PathUtil.h"
#include "src/storage/TableUtil.h"

namespace game {

std::string Localization::currentCountry;
std::string Localization::currentLanguage;
// In a record, column 0 is the id, 1 the text id of the name, 2 the flag and 3 the money. The
// table keyed by id has the code in column 0 and the same other columns.
std::unordered_map<std::string, Localization::Record> Localization::countryCodeTable;
std::unordered_map<int32_t, Localization::Record> Localization::countryIdTable;
// Laid out like the country records, except that column 2 is the text folder and column 3 the
// translation code.
std::unordered_map<std::string, Localization::Record> Localization::languageCodeTable;
std::unordered_map<int32_t, Localization::Record> Localization::languageIdTable;
std::unordered_map<int32_t, std::string> Localization::localize;
std::unordered_map<int32_t, std::string> Localization::localize_item;
std::unordered_map<int32_t, std::string> Localization::localize_quest;
// The English tables are asked only when an id is absent from the chosen language's table of the
// same kind.
std::unordered_map<int32_t, std::string> Localization::localize_en_us;
std::unordered_map<int32_t, std::string> Localization::localize_item_en_us;
std::unordered_map<int32_t, std::string> Localization::localize_quest_en_us;
// Set at the very end of init. Since init begins with destroy, a failed init leaves this false.
bool Localization::bInited = false;
// Asked of the device; off Android the development answers "zh" and "cn".
std::function<std::string()> Localization::deviceLanguage = [] { return DeviceHelper::getLanguage(); };
// init asks for the device's language or country only when the settings give none, and treats an
// unset function as an empty answer.
std::function<std::string()> Localization::deviceCountry = [] { return DeviceHelper::getCountry(); };

namespace {
// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 0x7F can be in a plain char.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The whole text must be a number: "12a", an empty text, a leading space or a plus sign all fail.
// After "12a" the output already holds 12, so it must be ignored when this returns false.
bool ParseId(std::string_view s, int32_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Country and language tables: code -> (columns 1..4), id -> (columns 0, 2, 3, 4); the first wins.
bool LoadCodes(const std::string& file, std::unordered_map<std::string, Localization::Record>& byCode,
               std::unordered_map<int32_t, Localization::Record>& byId) {
    TableUtil t;
    if (!t.OpenFromData(file)) return false;
    // Checked before any cell is read, because a column past the header's count would quietly read
    // on into the next record.
    if (t.GetFieldsNum() < 5) {
        LogUtil::WriteGame("Localization: " + file + " needs 5 columns");
        return false;
    }
    for (int32_t r = 0; r < t.GetRecordsNum(); ++r) {
        auto cell = [&](int c) { return std::string(t.GetValue(r, c)); };
        int32_t id = 0;
        if (!ParseId(cell(1), id)) {
            LogUtil::WriteGame("Localization: " + file + " record " + std::to_string(r + 1) + " has the id '" +
                               cell(1) + "', not a whole number");
            return false;
        }
        // The two inserts are independent: a row that repeats a code but has a new id is still
        // found by that id.
        byCode.emplace(cell(0), Localization::Record{cell(1), cell(2), cell(3), cell(4)});
        byId.emplace(id, Localization::Record{cell(0), cell(2), cell(3), cell(4)});
    }
    return true;
}

// A text table: id -> text with "\n" pairs made line feeds. False when missing or malformed.
bool LoadTexts(const std::string& file, std::unordered_map<int32_t, std::string>& into) {
    TableUtil t;
    if (!t.OpenFromData(file)) return false;
    for (int32_t r = 0; r < t.GetRecordsNum(); ++r) {
        int32_t id = 0;
        const std::string_view idText = t.GetValue(r, 0);
        if (!ParseId(idText, id)) {
            LogUtil::WriteGame("Localization: " + file + " record " + std::to_string(r + 1) + " has the id '" +
                               std::string(idText) + "', not a whole number");
            // Rows read before the bad one stay in the map, so a caller that goes on to load a
            // fallback must clear it first.
            return false;
        }
        // In a table with one column, asking for column 1 would reach into the next record, so the
        // text is left empty instead.
        std::string text = t.GetFieldsNum() > 1 ? std::string(t.GetValue(r, 1)) : std::string();
        // Two characters shrink to one, so the search resumes at p + 1, just past the new line
        // feed.
        for (size_t p = text.find("\\n"); p != std::string::npos; p = text.find("\\n", p + 1)) text.replace(p, 2, "\n");
        if (!into.emplace(id, std::move(text)).second)
            LogUtil::WriteGame("Localization: " + file + " has the id " + std::to_string(id) +
                               " twice; the first text is kept");
    }
    return true;
}

template <class Map, class Key>
std::string Column(const Map& m, const Key& k, size_t column) {
    auto it = m.find(k);
    // The column is not checked and must be below the record's size.
    return it == m.end() ? std::string() : it->second[column];
}

// Gives 0 for anything that is not a whole number, including the empty text that Column returns
// for an unknown key.
int32_t ToInt(const std::string& s) {
    int32_t v = 0;
    return ParseId(s, v) ? v : 0;
}

std::string Lookup(const std::unordered_map<int32_t, std::string>& chosen,
                   const std::unordered_map<int32_t, std::string>& english, int32_t id) {
    // An entry that exists but is empty counts as found and does not fall back to English.
    if (auto it = chosen.find(id); it != chosen.end()) return it->second;
    if (auto it = english.find(id); it != english.end()) return it->second;
    return "";
}
}  // namespace

// The loaders insert without overwriting, so without this step a second init would keep the texts
// of the previous language. The current language and country are left as they are.
void Localization::destroy() {
    countryCodeTable.clear();
    countryIdTable.clear();
    languageCodeTable.clear();
    languageIdTable.clear();
    localize.clear();
    localize_item.clear();
    localize_quest.clear();
    bInited = false;
}

// Returns 0 on success. Failures are -1 for the country table, -2 for the language table, -3 when
// no text folder is known, and -4, -5 and -6 when the general, item or quest texts cannot be
// loaded even from English. Tables loaded before a failure stay filled.
int32_t Localization::init() {
    destroy();
    if (!LoadCodes("localization_country.txt", countryCodeTable, countryIdTable)) return -1;
    if (!LoadCodes("localization_language.txt", languageCodeTable, languageIdTable)) return -2;

    IniUtil user;
    user.OpenFromTXT(PathUtil::ConfigPath() + "user.txt");
    currentLanguage = user.ReadValue("LANGUAGE", "");
    // The user's setting wins, then the application's default, then the device; a value found
    // later in that order is written back as the user's setting. Only the device's answer is
    // lowered in case, so the other two must be spelled as in the language table, whose lookup is
    // exact.
    if (currentLanguage.empty()) {
        IniUtil app;
        app.OpenFromData("app.txt");
        currentLanguage = app.ReadValue("DEFAULT_LANGUAGE", "");
        user.WriteValue("LANGUAGE", currentLanguage);
    }
    if (currentLanguage.empty()) {
        currentLanguage = Lower(deviceLanguage ? deviceLanguage() : std::string());
        user.WriteValue("LANGUAGE", currentLanguage);
    }
    // The country has no application default and goes straight from the user's setting to the
    // device.
    currentCountry = user.ReadValue("COUNTRY", "");
    if (currentCountry.empty()) {
        currentCountry = Lower(deviceCountry ? deviceCountry() : std::string());
        user.WriteValue("COUNTRY", currentCountry);
    }

    // The most specific entry wins: "zh" with "cn" tries "zh-cn", then "zh", then "en". A row with
    // an empty folder cell counts as no match.
    std::string folder = languageDirectory(currentLanguage + "-" + currentCountry);
    if (folder.empty()) folder = languageDirectory(currentLanguage);
    if (folder.empty()) folder = languageDirectory("en");
    if (folder.empty()) return -3;
    const std::string english = languageDirectory("en");
    // The folder variable may switch to English below, so the first choice is kept here for the
    // quest texts.
    const std::string chosen = folder;

    if (!LoadTexts(folder + "/localize.txt", localize)) {
        // Switching the folder itself makes the item texts follow the general ones into English.
        folder = english;
        localize.clear();
        if (!LoadTexts(english + "/localize.txt", localize)) return -4;
    }
    // A failure at this point replaces only the item texts; general texts already loaded stay in
    // the chosen language.
    if (!LoadTexts(folder + "/localize_item.txt", localize_item)) {
        folder = english;
        localize_item.clear();
        if (!LoadTexts(english + "/localize_item.txt", localize_item)) return -5;
    }
    // Quest texts come from the chosen folder when it has them, even when the general and
    // item texts fell back to English.
    if (!LoadTexts(chosen + "/localize_quest.txt", localize_quest)) {
        localize_quest.clear();
        if (!LoadTexts(english + "/localize_quest.txt", localize_quest)) return -6;
    }
    // A missing English file leaves its table empty; that is no error.
    for (auto [file, table] : {std::pair{"/localize.txt", &localize_en_us}, std::pair{"/localize_item.txt", &localize_item_en_us},
                               std::pair{"/localize_quest.txt", &localize_quest_en_us}}) {
        // destroy does not empty these tables, and inserts keep what is there, so each one is
        // cleared before it is refilled.
        table->clear();
        LoadTexts(english + file, *table);
    }
    bInited = true;
    return 0;
}

// The three kinds of text have separate tables, so the same id may mean a different text in each.
std::string Localization::text(int32_t id) { return Lookup(localize, localize_en_us, id); }
std::string Localization::text_item(int32_t id) { return Lookup(localize_item, localize_item_en_us, id); }
std::string Localization::text_quest(int32_t id) { return Lookup(localize_quest, localize_quest_en_us, id); }
// An unknown code gives 0, the same as a record whose id cell held 0.
int32_t Localization::countryID(const std::string& code) { return ToInt(Column(countryCodeTable, code, 0)); }
std::string Localization::countryCode(int32_t id) { return Column(countryIdTable, id, 0); }
std::string Localization::countryName(const std::string& code) {
    auto it = countryCodeTable.find(code);
    // Column 1 is an id into the general texts, so the name appears in the current language, or in
    // English if that lacks it. An unknown country gives an empty name.
    return it == countryCodeTable.end() ? "" : text(ToInt(it->second[1]));
}
std::string Localization::countryName(int32_t id) {
    auto it = countryIdTable.find(id);
    return it == countryIdTable.end() ? "" : text(ToInt(it->second[1]));
}
std::string Localization::countryFlag(const std::string& code) { return Column(countryCodeTable, code, 2); }
std::string Localization::countryFlag(int32_t id) { return Column(countryIdTable, id, 2); }
std::string Localization::countryMoney(const std::string& code) { return Column(countryCodeTable, code, 3); }
int32_t Localization::languageCustomID(const std::string& code) { return ToInt(Column(languageCodeTable, code, 0)); }
std::string Localization::languageCode(int32_t id) { return Column(languageIdTable, id, 0); }
std::string Localization::languageName(const std::string& code) {
    auto it = languageCodeTable.find(code);
    return it == languageCodeTable.end() ? "" : text(ToInt(it->second[1]));
}
std::string Localization::languageName(int32_t id) {
    auto it = languageIdTable.find(id);
    return it == languageIdTable.end() ? "" : text(ToInt(it->second[1]));
}
// Needs only the language table, so init can call it before any text is loaded. An empty answer is
// what sends init on to its next candidate.
std::string Localization::languageDirectory(const std::string& code) { return Column(languageCodeTable, code, 2); }
std::string Localization::translationCode(const std::string& code) {
    auto it = languageCodeTable.find(code);
    // Only an unknown code turns into "en"; a known language with an empty cell returns that empty
    // cell.
    return it == languageCodeTable.end() ? "en" : it->second[3];
}

namespace {
// The code and id tables as the scripts see them: a map from the code or id to the list of
// its four other columns (0-based, in the order of the table's description), keys in order.
template <class K>
engine::Value RecordsToValue(const std::unordered_map<K, Localization::Record>& table) {
    // Hash maps have no useful order, so pointers to the rows are sorted by key, which avoids
    // copying the records and gives scripts the same order for the same content.
    std::vector<const std::pair<const K, Localization::Record>*> rows;
    for (const auto& row : table) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->first < b->first; });
    engine::ValueMap map;
    for (const auto* row : rows) {
        engine::ValueList cells(row->second.begin(), row->second.end());
        map.emplace_back(engine::Value(row->first), engine::Value(std::move(cells)));
    }
    return engine::Value(std::move(map));
}

// A script's table back: entries whose key is not of the table's kind are dropped, missing
// cells are empty.
template <class K>
std::unordered_map<K, Localization::Record> RecordsFromValue(const engine::Value& v) {
    std::unordered_map<K, Localization::Record> table;
    if (!v.isMap()) return table;
    for (const auto& [key, cells] : v.asMap()) {
        Localization::Record record;
        // A value that is not a list still adds its key, with a record left as constructed. Cells
        // beyond the record's size are ignored.
        if (cells.isList())
            for (size_t i = 0; i < record.size() && i < cells.asList().size(); ++i)
                record[i] = cells.asList()[i].asString();
        // Chosen at compile time, because the number branch would not compile for string keys.
        // Should two entries end up with the same key, the first is kept.
        if constexpr (std::is_same_v<K, std::string>) {
            if (key.isString()) table.emplace(key.asString(), std::move(record));
        } else {
            if (key.isNumber()) table.emplace(static_cast<K>(key.asInt()), std::move(record));
        }
    }
    return table;
}

}  // namespace
}  // namespace game

// Stands outside the game namespace, as a specialization must be declared in a namespace that
// encloses the template, and before the registrar below, which registers fields of these map
// types.
template <class K>
struct engine::ValueTraits<std::unordered_map<K, game::Localization::Record>> {
    static constexpr FieldKind kind = FieldKind::Other;
    static std::string TypeName() { return "map"; }
    static Value To(const std::unordered_map<K, game::Localization::Record>& t) { return game::RecordsToValue(t); }
    static bool From(const Value& v, std::unordered_map<K, game::Localization::Record>& out) {
        // Nil is accepted and empties the table; any other value that is not a map is refused and
        // leaves the table untouched.
        if (!v.isMap() && !v.isNil()) return false;
        // Replaces the whole table rather than merging. The matching table with the other kind of
        // key is not updated, so a script that changes one must assign both.
        out = game::RecordsFromValue<K>(v);
        return true;
    }
};

namespace game {
namespace {
engine::ClassRegistrar<engine::StaticClass> reg("Localization", [](engine::ClassBuilder<engine::StaticClass>& c) {
    c.staticField("currentCountry", &Localization::currentCountry);
    c.staticField("currentLanguage", &Localization::currentLanguage);
    c.staticField("bInited", &Localization::bInited);
    // The conversion builds a new map on each read of these four tables, so changing what was read
    // has no effect until it is assigned back.
    c.staticField("countryCodeTable", &Localization::countryCodeTable);
    c.staticField("countryIdTable", &Localization::countryIdTable);
    c.staticField("languageCodeTable", &Localization::languageCodeTable);
    c.staticField("languageIdTable", &Localization::languageIdTable);
    c.staticMethod("init", &Localization::init);
    c.staticMethod("destroy", &Localization::destroy);
    c.staticMethod("text", &Localization::text);
    c.staticMethod("text_item", &Localization::text_item);
    c.staticMethod("text_quest", &Localization::text_quest);
    c.staticMethod("countryID", &Localization::countryID);
    c.staticMethod("countryCode", &Localization::countryCode);
    // The name is registered once for ids and once for codes; the casts are needed to pick one
    // overload for each.
    c.staticMethod("countryName", static_cast<std::string (*)(int32_t)>(&Localization::countryName));
    c.staticMethod("countryName", static_cast<std::string (*)(const std::string&)>(&Localization::countryName));
    c.staticMethod("countryFlag", static_cast<std::string (*)(int32_t)>(&Localization::countryFlag));
    c.staticMethod("countryFlag", static_cast<std::string (*)(const std::string&)>(&Localization::countryFlag));
    c.staticMethod("countryMoney", &Localization::countryMoney);
    c.staticMethod("languageCustomID", &Localization::languageCustomID);
    c.staticMethod("languageCode", &Localization::languageCode);
    c.staticMethod("languageName", static_cast<std::string (*)(int32_t)>(&Localization::languageName));
    c.staticMethod("languageName", static_cast<std::string (*)(const std::string&)>(&Localization::languageName));
    c.staticMethod("languageDirectory", &Localization::languageDirectory);
    c.staticMethod("translationCode", &Localization::translationCode);
});
}  // namespace

}  // namespace game
