#pragma once
// Language and country choice and the text tables. Until the tables are built in,
// loading succeeds with nothing loaded.
#include <cstdint>
#include <string>

namespace game {

class Localization {
public:
    static bool bInited;
    // Loads everything; 0 on success, a negative code on failure.
    static int32_t init();
    static void destroy();
    static std::string text(int32_t id);
};

}  // namespace game
