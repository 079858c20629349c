#pragma once
// Draws a frame of the running scenes: for each camera in depth order, its target
// cleared as its flags say, then the renderers it sees (active, enabled, on a layer of
// its culling mask, inside its view) sorted by sorting layer, order in layer and
// distance, farther first, and batched. It owns the graphics device, the shaders and
// the textures on the GPU; pictures of the frame are read from it.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/DrawBatcher.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderLibrary.h"

namespace engine {

class Camera;
class RenderTexture;

struct FrameStats {
    int cameras = 0;
    int drawn = 0;   // renderers drawn, over all cameras
    int culled = 0;  // renderers outside a camera's view or mask
    int drawCalls = 0;
    int triangles = 0;
};

class SceneRenderer {
public:
    // The process's renderer, drawing through `device` to a screen of Screen::width x height.
    static SceneRenderer& Create(std::unique_ptr<GraphicsDevice> device);
    static SceneRenderer* Instance();
    static void Destroy();
    ~SceneRenderer();

    GraphicsDevice& device() { return *device_; }
    ShaderLibrary& shaders() { return *shaders_; }

    // Draws every camera's view.
    void RenderFrame();
    const FrameStats& lastFrame() const { return stats_; }

    // The screen as last drawn.
    bool ReadScreen(Image& out);
    // Writes the screen after the next frame is drawn (a script's screenshot).
    void RequestCapture(const std::string& path);

    // The GPU texture of an asset, decoded on first use and uploaded again when its version
    // moves (pixels applied by a script); a picture that cannot be decoded or is too large
    // for the device is drawn as a magenta placeholder, with one warning.
    TextureId GpuTexture(Texture2D* texture);
    // The GPU target of a render texture, made on first use.
    TargetId GpuTarget(RenderTexture* texture, TextureId* colour = nullptr);
    void ForgetTarget(RenderTexture* texture);
    DrawState StateFor(Material* material, Texture2D* texture);

private:
    explicit SceneRenderer(std::unique_ptr<GraphicsDevice> device);
    class Context;
    void RenderCamera(Camera& camera);
    void SweepTextures();
    TextureId Placeholder();

    struct GpuTextureEntry {
        Ref<Texture2D> asset;
        TextureId id = 0;
        bool placeholder = false;
        uint32_t version = 0;  // the asset's version uploaded
    };
    struct GpuTargetEntry {
        TargetId target = 0;
        TextureId colour = 0;
        int width = 0, height = 0;
    };

    std::unique_ptr<GraphicsDevice> device_;
    std::unique_ptr<ShaderLibrary> shaders_;
    std::unique_ptr<DrawBatcher> batcher_;
    std::unordered_map<int64_t, GpuTextureEntry> textures_;
    std::unordered_map<const RenderTexture*, GpuTargetEntry> targets_;
    TextureId placeholder_ = 0;
    std::vector<std::string> captures_;
    FrameStats stats_;
    int frame_ = 0;
};

// Screenshots on request, written as PNG once the frame is drawn.
class ScreenCapture {
public:
    static void CaptureScreenshot(const std::string& path);
};

}  // namespace engine
