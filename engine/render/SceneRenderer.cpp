/*
 * Draws each frame by running the cameras over the list of live renderers, and caches the GPU
 * textures and targets they need. RenderFrame resets visibility and lets renderers update, then
 * RenderCamera binds and clears a target, culls, sorts, and has the remaining renderers fill one
 * shared batcher through a Context. StateFor joins a material, its shader and its textures into
 * the state for a draw. The single instance sits in g_renderer: Instance returns null before
 * Create and after Destroy.
 */
#include "engine/render/SceneRenderer.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "engine/reflect/Registry.h"
#include "engine/render/Camera.h"
#include "engine/render/MaterialProperties.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
std::unique_ptr<SceneRenderer> g_renderer;

// A camera's matrices, made once for all the renderers it tests.
struct CameraView {
    explicit CameraView(const Camera& c)
        : view(c.worldToCameraMatrix()), projection(c.projectionMatrix()), zNear(c.nearClipPlane),
          zFar(c.farClipPlane) {}
    Matrix4x4 view, projection;
    float zNear, zFar;
};

// Counts, for each of the view's six limits, how many of the box's eight corners lie past it; a
// count of 8 puts the whole box outside. A box larger than the view has corners past opposite
// sides, so no count reaches 8 and it is kept.
bool Overlaps(const Bounds& b, const CameraView& camera) {
    if (!b.valid) return false;
    // The box's corners in viewport space; drawn unless every corner is off one side.
    int left = 0, right = 0, below = 0, above = 0, behind = 0, beyond = 0;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 is the corner max.x,
        // min.y, max.z.
        const Vector3 p{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z};
        const Vector3 eye = camera.view.MultiplyPoint3x4(p);
        const Vector3 ndc = camera.projection.MultiplyPoint(eye);
        left += ndc.x < -1, right += ndc.x > 1, below += ndc.y < -1, above += ndc.y > 1;
        // The camera looks along its negative z axis, so -eye.z is the distance ahead: eye.z = -10
        // lies 10 units in front.
        behind += -eye.z < camera.zNear, beyond += -eye.z > camera.zFar;
    }
    return left < 8 && right < 8 && below < 8 && above < 8 && behind < 8 && beyond < 8;
}
}  // namespace

class SceneRenderer::Context final : public RenderContext {
public:
    Context(SceneRenderer& r, Camera& c) : renderer_(r), camera_(c) {}
    Camera& camera() override { return camera_; }
    DrawBatcher& batcher() override { return *renderer_.batcher_; }
    DrawState StateFor(Material* material, Texture2D* texture) override {
        return renderer_.StateFor(material, texture);
    }

private:
    SceneRenderer& renderer_;
    Camera& camera_;
};

SceneRenderer& SceneRenderer::Create(std::unique_ptr<GraphicsDevice> device) {
    // The old renderer releases its GPU objects before the new one is built, so two never exist
    // side by side.
    g_renderer.reset();
    g_renderer.reset(new SceneRenderer(std::move(device)));
    return *g_renderer;
}

SceneRenderer* SceneRenderer::Instance() { return g_renderer.get(); }

void SceneRenderer::Destroy() {
    // The pool goes first because ~RenderTexture reaches the renderer through Instance to release
    // its target.
    RenderTexture::ClearPool();
    g_renderer.reset();
}

// The shader library and batcher are built on the device, so device_ has to be declared before
// them: members are built in that order and destroyed in reverse.
SceneRenderer::SceneRenderer(std::unique_ptr<GraphicsDevice> device)
    : device_(std::move(device)),
      shaders_(std::make_unique<ShaderLibrary>(*device_)),
      batcher_(std::make_unique<DrawBatcher>(*device_)) {}

SceneRenderer::~SceneRenderer() {
    for (auto& [id, t] : targets_) device_->DestroyTarget(t.target);
    // Placeholder entries share one texture, which is destroyed once, after the loop.
    for (auto& [id, t] : textures_)
        if (!t.placeholder) device_->DestroyTexture(t.id);
    if (placeholder_) device_->DestroyTexture(placeholder_);
}

TextureId SceneRenderer::Placeholder() {
    if (!placeholder_) {
        const uint8_t magenta[16] = {255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255};
        placeholder_ = device_->CreateTexture(2, 2, magenta, TextureFilter::Point, TextureWrap::Repeat);
    }
    return placeholder_;
}

// Looks the texture up by instance ID and reuses the upload while its version is unchanged;
// otherwise the old upload is dropped and a new one made. Null gives 0.
TextureId SceneRenderer::GpuTexture(Texture2D* texture) {
    if (!texture) return 0;
    auto it = textures_.find(texture->GetInstanceID());
    if (it != textures_.end()) {
        if (it->second.version == texture->version) return it->second.id;
        if (!it->second.placeholder) device_->DestroyTexture(it->second.id);
        textures_.erase(it);
    }
    GpuTextureEntry entry;
    entry.asset = texture;
    entry.version = texture->version;
    Image image;
    std::string error;
    // Pixels a script holds are what it last applied; otherwise the encoded picture.
    const size_t held = static_cast<size_t>(std::max(texture->width, 0)) * std::max(texture->height, 0) * 4;
    // A 64x32 texture counts as held only with exactly 8192 bytes (64 * 32 * 4); with any other
    // amount, or a zero size, the encoded picture is decoded.
    if (held && texture->pixels.size() == held) {
        image.width = texture->width, image.height = texture->height;
        image.rgba = texture->pixels;
    }
    // Decoding is skipped when held pixels were taken, but the size limit below applies to both
    // sources.
    if (image.empty() && !ImageCodec::Decode(texture->encoded, image, &error)) {
        Debug::LogWarning("Texture \"" + texture->name() + "\" cannot be drawn (" + error + "); showing a placeholder");
    } else if (image.width > device_->maxTextureSize() || image.height > device_->maxTextureSize()) {
        Debug::LogWarning("Texture \"" + texture->name() + "\" of " + std::to_string(image.width) + "x" +
                          std::to_string(image.height) + " is larger than the device takes (" +
                          std::to_string(device_->maxTextureSize()) + "); showing a placeholder");
    } else {
        entry.id = device_->CreateTexture(image.width, image.height, image.rgba.data(),
                                          texture->filterMode == 0 ? TextureFilter::Point : TextureFilter::Linear,
                                          texture->wrapMode == 0 ? TextureWrap::Repeat : TextureWrap::Clamp);
    }
    // Also catches a device that returns no texture. The placeholder is cached with the version,
    // so a bad picture is not decoded or warned about again until that version changes.
    if (!entry.id) {
        entry.id = Placeholder();
        entry.placeholder = true;
    }
    textures_[texture->GetInstanceID()] = entry;
    return entry.id;
}

// Frees uploads whose asset reference has become empty; nothing else removes the entry of a
// texture that is no longer asked for.
void SceneRenderer::SweepTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.asset) {
            ++it;
            continue;
        }
        if (!it->second.placeholder) device_->DestroyTexture(it->second.id);
        it = textures_.erase(it);
    }
}

// Returns the cached target, remade when the texture's width or height has changed since. A failed
// creation returns 0, leaves `colour` untouched and is not cached, so the next call tries again.
TargetId SceneRenderer::GpuTarget(RenderTexture* texture, TextureId* colour) {
    auto it = targets_.find(texture);
    if (it != targets_.end() && (it->second.width != texture->width || it->second.height != texture->height)) {
        device_->DestroyTarget(it->second.target);
        targets_.erase(it);
        it = targets_.end();
    }
    if (it == targets_.end()) {
        GpuTargetEntry e;
        e.width = texture->width;
        e.height = texture->height;
        e.target = device_->CreateTarget(e.width, e.height, &e.colour);
        if (!e.target) return 0;
        it = targets_.emplace(texture, e).first;
    }
    if (colour) *colour = it->second.colour;
    return it->second.target;
}

void SceneRenderer::ForgetTarget(RenderTexture* texture) {
    auto it = targets_.find(texture);
    if (it == targets_.end()) return;
    device_->DestroyTarget(it->second.target);
    targets_.erase(it);
}

// Starts from the shader's default inputs and lays the material's properties over them by name, so
// a property named "_Color" replaces the default white. If the shader fails, Resolve and Program
// both fall back, which keeps blend and defaults in step with the program.
DrawState SceneRenderer::StateFor(Material* material, Texture2D* texture) {
    const std::string& shaderName =
        material && !material->shader.empty() ? material->shader : std::string(ShaderLibrary::kDefaultSprite);
    const ShaderSource& source = shaders_->Resolve(shaderName);
    DrawState s;
    s.program = shaders_->Program(shaderName);
    s.blend = source.blend;
    s.uniforms = source.defaults;
    s.texture = GpuTexture(texture);
    if (!material) return s;
    s.materialKey = material->GetInstanceID();
    for (const auto& property : material->properties) {
        const std::string& name = property.first;
        const Value& value = property.second;
        if (value.isObject()) {
            // "_MainTex" is skipped because the main texture is the one passed in by the caller;
            // objects that are not textures are ignored.
            if (auto* t = dynamic_cast<Texture2D*>(value.asObject()); t && name != "_MainTex")
                s.extraTextures.emplace_back(name, GpuTexture(t));
            continue;
        }
        float v[4] = {0, 0, 0, 0};
        if (!MaterialProperties::ToShaderInput(value, v)) continue;
        auto it = std::find_if(s.uniforms.begin(), s.uniforms.end(), [&](const auto& u) { return u.name == name; });
        // A property the shader has no default for is added as a new input.
        if (it == s.uniforms.end()) it = s.uniforms.insert(s.uniforms.end(), ShaderUniform{name, {}});
        std::copy(v, v + 4, it->value);
    }
    return s;
}

void SceneRenderer::RenderCamera(Camera& camera) {
    const Rect px = camera.pixelRect();
    RenderTexture* target = camera.targetTexture.get();
    const int tw = camera.targetWidth(), th = camera.targetHeight();
    // Target 0 is the screen.
    device_->BindTarget(target ? GpuTarget(target) : 0, tw, th);
    const int x = static_cast<int>(px.x), y = static_cast<int>(px.y);
    const int w = static_cast<int>(px.width), h = static_cast<int>(px.height);
    // An empty rectangle ends here, before the camera is made current, so there is nothing to
    // undo.
    if (w <= 0 || h <= 0) return;
    device_->SetViewport(x, y, w, h);
    const auto flags = static_cast<CameraClearFlags>(camera.clearFlags);
    if (flags != CameraClearFlags::Nothing) {
        // Every flag but Nothing leads to a clear, but the colour is included only for SolidColor
        // and Skybox.
        const bool colour = flags == CameraClearFlags::SolidColor || flags == CameraClearFlags::Skybox;
        device_->Clear(camera.backgroundColor, colour, true);
    }
    const CameraView cameraView(camera);
    device_->SetViewProjection(cameraView.projection * cameraView.view);
    Camera::SetCurrent(&camera);

    struct Item {
        Renderer* renderer;
        int layer;
        float distance;
    };
    std::vector<Item> items;
    const Matrix4x4& view = cameraView.view;
    for (Renderer* r : Renderer::all()) {
        GameObject* go = r->gameObject();
        // Templates sit in a scene that never runs: they are drawn only as the copies made of them.
        if (!go || !go->activeInHierarchy() || !r->enabled() || !go->scene() || !go->scene()->running()) continue;
        // The mask keeps the shift within 0 to 31: layer 5 tests the bit of value 32.
        const bool inMask = (camera.cullingMask & (1 << (go->layer() & 31))) != 0;
        const Bounds b = r->bounds();
        if (!inMask || !Overlaps(b, cameraView)) {
            // Counts renderers outside the mask or the view; inactive and disabled ones were
            // skipped above without being counted.
            ++stats_.culled;
            continue;
        }
        // Only ever set here and reset once a frame, so it means seen by at least one camera.
        r->visible_ = true;
        items.push_back({r, SortingLayer::OrderOf(r->sortingLayerName), -view.MultiplyPoint3x4(b.center()).z});
    }
    // Later items paint over earlier ones, so within one layer and order an item 10 units away is
    // drawn before one at 3. Creation order settles equal distances and keeps them from swapping
    // between frames.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.renderer->sortingOrder != b.renderer->sortingOrder)
            return a.renderer->sortingOrder < b.renderer->sortingOrder;
        if (a.distance != b.distance) return a.distance > b.distance;
        return a.renderer->creationOrder() < b.renderer->creationOrder();
    });
    Context context(*this, camera);
    for (const Item& item : items) item.renderer->Render(context);
    // The batch must go out now, while this camera's target and matrices are still set on the
    // device.
    batcher_->Flush();
    stats_.drawn += static_cast<int>(items.size());
    Camera::SetCurrent(nullptr);
}

void SceneRenderer::RenderFrame() {
    ++frame_;
    stats_ = {};
    device_->BeginFrame();
    // Runs for all renderers before any camera, so a later camera cannot wipe the visibility an
    // earlier one set.
    for (Renderer* r : Renderer::all()) {
        r->visible_ = false;
        r->OnFrame();
    }
    const auto cameras = Camera::allCameras();
    // With no camera nothing else would clear the screen, and the previous picture could remain.
    if (cameras.empty()) {
        device_->BindTarget(0, Screen::width, Screen::height);
        device_->Clear(Color::black(), true, true);
    }
    for (Camera* c : cameras) RenderCamera(*c);
    device_->BindTarget(0, Screen::width, Screen::height);
    stats_.cameras = static_cast<int>(cameras.size());
    stats_.drawCalls = device_->stats().drawCalls;
    stats_.triangles = device_->stats().triangles;
    // Taking the list empties it first, so each request is tried once, and a failed one is
    // reported rather than repeated.
    for (const std::string& path : std::exchange(captures_, {})) {
        Image image;
        std::string error;
        if (!ReadScreen(image) || !ImageCodec::WritePng(path, image, &error))
            Debug::LogWarning("Screenshot \"" + path + "\" not written: " + (error.empty() ? "no picture" : error));
    }
    // Sweeping walks the whole texture cache, so it is done on every 60th frame only.
    if (frame_ % 60 == 0) SweepTextures();
}

// Leaves the screen bound as the target, and sets the size of `out` even when the read fails.
bool SceneRenderer::ReadScreen(Image& out) {
    device_->BindTarget(0, Screen::width, Screen::height);
    out.width = Screen::width;
    out.height = Screen::height;
    return device_->ReadPixels(0, 0, out.width, out.height, out.rgba);
}

void SceneRenderer::RequestCapture(const std::string& path) { captures_.push_back(path); }

// Only queues the path; the file is written at the end of the next RenderFrame.
void ScreenCapture::CaptureScreenshot(const std::string& path) {
    if (SceneRenderer* r = SceneRenderer::Instance())
        r->RequestCapture(path);
    else
        Debug::LogWarning("Screenshot \"" + path + "\" not written: nothing is drawn in this run");
}

namespace {
ClassRegistrar<StaticClass> regScreenCapture("ScreenCapture", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("CaptureScreenshot", +[](std::string path) { ScreenCapture::CaptureScreenshot(path); });
});
}  // namespace

}  // namespace engine
