#include "src/text/Localization.h"

namespace game {

bool Localization::bInited = false;

int32_t Localization::init() {
    bInited = true;
    return 0;
}

void Localization::destroy() { bInited = false; }

std::string Localization::text(int32_t) { return ""; }

}  // namespace game
