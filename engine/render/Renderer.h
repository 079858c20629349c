#pragma once
// The base of everything that draws in the world: its material, its place in the
// drawing order (sorting layer, then order in layer, then distance from the camera,
// farther first) and its world bounds for culling. Subclasses hand their triangles
// to the frame's RenderContext.
#include <string>
#include <vector>

#include "engine/assets/AssetKinds.h"
#include "engine/core/Matrix4x4.h"
#include "engine/render/DrawBatcher.h"
#include "engine/scene/Component.h"

namespace engine {

class Camera;
class RenderContext;

// An axis-aligned box in world units.
struct Bounds {
    Vector3 min{0, 0, 0};
    Vector3 max{0, 0, 0};
    bool valid = false;
    Vector3 center() const { return (min + max) * 0.5f; }
    void Encapsulate(Vector3 p);
};

// Sorting layers by name, drawn in the order listed (the game may add its own).
class SortingLayer {
public:
    static std::vector<std::string>& layers();  // starts as {"Default"}
    static int OrderOf(const std::string& name);
};

class Renderer : public Component {
public:
    Renderer();
    ~Renderer() override;

    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }
    bool isVisible() const { return visible_; }

    std::string sortingLayerName = "Default";
    int sortingOrder = 0;

    // The material drawn with (shared: the asset itself).
    Material* sharedMaterial() const { return sharedMaterial_.get(); }
    void set_sharedMaterial(Material* m);
    // The renderer's own copy of its material, made on first use: changing it changes this
    // renderer only.
    Material* material();

    // The world box of what it draws; invalid when it draws nothing.
    virtual Bounds bounds() const = 0;
    // Gives the frame its triangles for `camera`.
    virtual void Render(RenderContext& context) = 0;
    // Once a frame, before any camera draws, for every renderer alive (a trail takes its
    // object's position here).
    virtual void OnFrame() {}

    // Every renderer alive, in creation order (the renderer walks this).
    static const std::vector<Renderer*>& all();
    long creationOrder() const { return creationOrder_; }

    // The transform's local-to-world matrix.
    Matrix4x4 localToWorld() const;

protected:
    Ref<Material> sharedMaterial_;
    std::shared_ptr<Material> ownMaterial_;

private:
    friend class SceneRenderer;
    bool enabled_ = true;
    bool visible_ = false;
    long creationOrder_;
};

// What a renderer draws with in a frame: the batcher, and the draw state for a material
// and a texture (shader program, blend, material inputs, and the texture on the GPU).
class RenderContext {
public:
    virtual ~RenderContext() = default;
    virtual Camera& camera() = 0;
    virtual DrawBatcher& batcher() = 0;
    // `texture` may be null (white); `material` null means the default sprite material.
    virtual DrawState StateFor(Material* material, Texture2D* texture) = 0;
};

}  // namespace engine
