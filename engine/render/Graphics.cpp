/*
 * A blit resolves its source to a texture id, takes shader, blend and inputs from the material,
 * and sends one full-target quad straight to the device, not through a DrawBatcher. It ends with
 * the screen bound and its own view-projection still set, so a caller in the middle of drawing
 * must set target, viewport and matrix again. The registrations at the end expose both blits to
 * scripts.
 */
#include "engine/render/Graphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "engine/render/MaterialProperties.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SceneRenderer.h"

namespace engine {
namespace {
// Overwrites the entry of that name or appends one, so the name occurs once and the blit's value
// wins over one from the material.
void SetUniform(DrawState& s, const char* name, float x, float y, float z, float w) {
    auto it =
        std::find_if(s.uniforms.begin(), s.uniforms.end(), [&](const auto& u) { return u.name == name; });
    if (it == s.uniforms.end()) it = s.uniforms.insert(s.uniforms.end(), ShaderUniform{name, {}});
    it->value[0] = x, it->value[1] = y, it->value[2] = z, it->value[3] = w;
}
}  // namespace

bool Graphics::Blit(Object* source, RenderTexture* dest, Material* material, int /*pass*/) {
    SceneRenderer* r = SceneRenderer::Instance();
    if (!r) {
        Debug::LogWarning("Graphics.Blit: nothing is drawn in this run");
        return false;
    }
    TextureId sourceId = 0;
    int sw = 0, sh = 0;
    if (auto* t = dynamic_cast<Texture2D*>(source)) {
        sourceId = r->GpuTexture(t);
        sw = t->width, sh = t->height;
    } else if (auto* rt = dynamic_cast<RenderTexture*>(source)) {
        // A texture cannot be sampled while it is being drawn into; GL leaves the result
        // undefined.
        if (rt == dest) {
            Debug::LogWarning("Graphics.Blit refused: render texture \"" + rt->name() +
                              "\" is source and destination");
            return false;
        }
        r->GpuTarget(rt, &sourceId);
        sw = rt->width, sh = rt->height;
    } else {
        Debug::LogWarning("Graphics.Blit refused: the source is not a texture");
        return false;
    }
    DrawState s = r->StateFor(material, nullptr);
    // A plain copy must replace the destination's pixels, alpha included, instead of blending over
    // them.
    if (!material) s.blend = BlendMode::Opaque;
    s.texture = sourceId;
    // A 256 x 128 source gives (0.00390625, 0.0078125, 256, 128). The test avoids dividing by
    // zero.
    if (sw > 0 && sh > 0) SetUniform(s, "_MainTex_TexelSize", 1.0f / sw, 1.0f / sh, float(sw), float(sh));

    const TargetId target = dest ? r->GpuTarget(dest) : 0;
    const int dw = dest ? dest->width : Screen::width, dh = dest ? dest->height : Screen::height;
    // Target 0 means the screen, so a render texture without a target is refused here; otherwise
    // its image would land on the screen.
    if ((dest && !target) || dw <= 0 || dh <= 0) {
        Debug::LogWarning("Graphics.Blit: the destination cannot be drawn into");
        return false;
    }
    GraphicsDevice& device = r->device();
    device.BindTarget(target, dw, dh);
    device.SetViewport(0, 0, dw, dh);
    // The corners below are already clip coordinates from -1 to 1, so no camera matrix is wanted.
    device.SetViewProjection(Matrix4x4());
    const Color32 white{};
    const Vertex quad[4] = {{{-1, -1, 0}, {0, 0}, white},
                            {{-1, 1, 0}, {0, 1}, white},
                            {{1, 1, 0}, {1, 1}, white},
                            {{1, -1, 0}, {1, 0}, white}};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    // Scissor and stencil keep their defaults, both off, so the quad covers the whole destination.
    DrawCall call;
    call.vertices = quad;
    call.indices = indices;
    call.texture = s.texture;
    call.program = s.program;
    call.blend = s.blend;
    call.uniforms = s.uniforms;
    call.extraTextures = s.extraTextures;
    device.Draw(call);
    device.BindTarget(0, Screen::width, Screen::height);
    return true;
}

bool Graphics::BlitMultiTap(Object* source, RenderTexture* dest, Material* material,
                            const std::vector<Vector2>& offsets) {
    // Only the first offset counts, by its larger side: (-1.5, 0.5) gives 1.5. Without a material
    // or offsets this is an ordinary blit.
    if (material && !offsets.empty())
        MaterialProperties::SetFloat(*material, "_BlurOffset",
                                     std::max(std::fabs(offsets[0].x), std::fabs(offsets[0].y)));
    return Blit(source, dest, material);
}

namespace {
ClassRegistrar<StaticClass> regGraphics("Graphics", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    // The plus sign turns the lambda into a plain function pointer. The wrappers drop Blit's
    // result, so a script learns of a refusal only from the logged warning.
    c.staticMethod(
        "Blit", +[](Object* s, RenderTexture* d) { Graphics::Blit(s, d); });
    c.staticMethod(
        "Blit", +[](Object* s, RenderTexture* d, Material* m) { Graphics::Blit(s, d, m); });
    c.staticMethod(
        "Blit", +[](Object* s, RenderTexture* d, Material* m, int pass) { Graphics::Blit(s, d, m, pass); });
    c.staticMethod(
        "BlitMultiTap",
        +[](Object* s, RenderTexture* d, Material* m, Vector2 a, Vector2 b, Vector2 c2, Vector2 e) {
            Graphics::BlitMultiTap(s, d, m, {a, b, c2, e});
        });
});
}  // namespace

}  // namespace engine
