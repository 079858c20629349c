// The key=value settings files ("app.txt", "resver.txt", "user.txt", downloaded or shipped)
// on arbitrary bytes. Besides not crashing: every key read is there to look up.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "src/storage/IniUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game::IniUtil ini;
    ini.OpenFromMemory(std::span<const uint8_t>(data, size));
    for (const std::string& key : ini.Keys())
        if (!ini.Get(key) || ini.ReadValue(key, "\x01") != *ini.Get(key)) std::abort();
    return 0;
}
