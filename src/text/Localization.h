#pragma once
// Language and country choice, remembered in "user.txt", and the game's texts by id
// from three tables (general, item, quest), each with an English fallback; plus the
// tables of supported countries and languages.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace game {

class Localization {
public:
    using Record = std::array<std::string, 4>;
    static std::string currentCountry;
    static std::string currentLanguage;
    static std::unordered_map<std::string, Record> countryCodeTable;
    static std::unordered_map<int32_t, Record> countryIdTable;
    static std::unordered_map<std::string, Record> languageCodeTable;
    static std::unordered_map<int32_t, Record> languageIdTable;
    static std::unordered_map<int32_t, std::string> localize;
    static std::unordered_map<int32_t, std::string> localize_item;
    static std::unordered_map<int32_t, std::string> localize_quest;
    static std::unordered_map<int32_t, std::string> localize_en_us;
    static std::unordered_map<int32_t, std::string> localize_item_en_us;
    static std::unordered_map<int32_t, std::string> localize_quest_en_us;
    static bool bInited;

    // Loads everything; 0 on success, -1 … -6 on failure (see the docs).
    static int32_t init();
    static void destroy();
    static std::string text(int32_t id);
    static std::string text_item(int32_t id);
    static std::string text_quest(int32_t id);
    static int32_t countryID(const std::string& code);
    static std::string countryCode(int32_t id);
    static std::string countryName(const std::string& code);
    static std::string countryName(int32_t id);
    static std::string countryFlag(const std::string& code);
    static std::string countryFlag(int32_t id);
    static std::string countryMoney(const std::string& code);
    static int32_t languageCustomID(const std::string& code);
    static std::string languageCode(int32_t id);
    static std::string languageName(const std::string& code);
    static std::string languageName(int32_t id);
    static std::string languageDirectory(const std::string& code);
    static std::string translationCode(const std::string& code);

    // The device's language and country codes (the device facts answer them).
    static std::function<std::string()> deviceLanguage;
    static std::function<std::string()> deviceCountry;
};

}  // namespace game
