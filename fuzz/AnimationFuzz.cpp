// The animation documents of downloaded bundles: clips (then sampled at a few times),
// animator controllers and armatures, on arbitrary bytes. The first byte picks the parser.
#include <cstdint>
#include <string>

#include "engine/anim/AnimationClipData.h"
#include "engine/anim/AnimatorControllerData.h"
#include "engine/anim/ArmatureData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    switch (data[0] % 3) {
        case 0:
            if (auto clip = engine::AnimationClipData::Parse(rest, &error))
                for (const auto& curve : clip->curves) {
                    size_t cursor = 0;
                    float out[4];
                    for (float t : {-1.0f, 0.0f, 0.25f, clip->length, 1e9f}) {
                        if (curve.dims == 0)
                            (void)curve.objects[curve.KeyAt(t, cursor)];
                        else if (curve.dims == 1)
                            (void)curve.Sample1(t, cursor);
                        else
                            curve.Sample(t, out, cursor);
                    }
                }
            break;
        case 1:
            engine::AnimatorControllerData::Parse(rest, &error);
            break;
        default:
            engine::ArmatureData::Parse(rest, &error);
            break;
    }
    return 0;
}
