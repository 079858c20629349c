// Templates and scenes (downloaded JSON object trees naming classes, fields, references and
// event lists) on arbitrary text, built into a scene that never runs, with every class of the
// client registered. The first byte picks a template or a scene document.
#include <cstdint>
#include <string>

#include "engine/core/Debug.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TemplateLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetEcho(false);  // every unknown field is a warning
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    engine::DebugCapture quiet;
    engine::Scene scene("(fuzz)", false);
    if (data[0] & 1)
        engine::TemplateLoader::BuildScene(text, "fuzz", scene);
    else
        engine::TemplateLoader::BuildFromText(text, "fuzz", scene);
    return 0;
}
