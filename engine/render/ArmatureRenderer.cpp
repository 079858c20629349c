/*
 * Turns the current pose of the ArmatureDisplay on the same object into textured quads for the
 * batcher. Quads() does the work for both drawing and bounds: it reads the slots, finds a sprite
 * for each and moves the sprite's corners by the slot's matrix. Nothing is kept between calls, so
 * each result follows the display's state at that moment, and asking for the bounds also refreshes
 * the sorting order.
 */
#include "engine/render/ArmatureRenderer.h"

#include <memory>
#include <unordered_map>

#include "engine/anim/ArmatureDataCache.h"
#include "engine/anim/ArmatureDisplay.h"
#include "engine/reflect/Registry.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/scene/GameObject.h"

namespace engine {
namespace {
// Whole-texture sprites for the cache's textures, made once per texture.
const Sprite* WholeTextureSprite(Texture2D* texture) {
    static std::unordered_map<int64_t, std::shared_ptr<Sprite>> made;
    auto& s = made[texture->GetInstanceID()];
    // An entry is rebuilt when its ID now belongs to another texture object. The returned pointer
    // stays valid until then, as entries are not erased.
    if (!s || s->texture.get() != texture) {
        s = std::make_shared<Sprite>();
        s->texture = texture;
        s->rect = {0, 0, float(texture->width), float(texture->height)};
    }
    return s.get();
}
}  // namespace

ArmatureDisplay* ArmatureRenderer::display() const {
    return gameObject() ? gameObject()->GetComponent<ArmatureDisplay>() : nullptr;
}

const Sprite* ArmatureRenderer::FindSprite(const std::string& name) const {
    for (const Ref<Sprite>& s : sprites)
        if (s && s->name() == name) return s.get();
    if (Texture2D* t = ArmatureDataCache::FindTexture(name)) return WholeTextureSprite(t);
    return nullptr;
}

std::vector<ArmatureRenderer::SlotQuad> ArmatureRenderer::Quads() {
    std::vector<SlotQuad> quads;
    ArmatureDisplay* d = display();
    if (!d) return quads;
    sortingOrder = d->sortingOrder;
    for (const ArmatureSlotPose& pose : d->Slots()) {
        const Sprite* sprite = FindSprite(pose.sprite);
        Vector3 local[4];
        Vector2 uv[4];
        if (!sprite || !SpriteRenderer::LocalQuad(*sprite, false, false, local, uv)) continue;
        SlotQuad q;
        q.texture = sprite->texture.get();
        for (int i = 0; i < 4; ++i) {
            const Vector3& p = local[i];
            // A 2D affine transform: with a=0, b=1, c=-1, d=0, tx=5, ty=0, a quarter turn and a
            // shift, corner (2, 1) lands on (4, 2). Depth comes from the pose alone.
            q.corners[i] = {{pose.a * p.x + pose.c * p.y + pose.tx, pose.b * p.x + pose.d * p.y + pose.ty,
                             pose.position.z},
                            uv[i],
                            Color32{}};
        }
        quads.push_back(q);
    }
    return quads;
}

Bounds ArmatureRenderer::bounds() const {
    Bounds b;
    // The const_cast is needed because Quads() writes sortingOrder.
    for (const SlotQuad& q : const_cast<ArmatureRenderer*>(this)->Quads())
        for (const Vertex& v : q.corners) b.Encapsulate(v.position);
    return b;
}

void ArmatureRenderer::Render(RenderContext& context) {
    for (const SlotQuad& q : Quads()) context.batcher().AddQuad(context.StateFor(sharedMaterial(), q.texture), q.corners);
}

namespace {
ClassRegistrar<ArmatureRenderer, Renderer> reg("ArmatureRenderer", [](ClassBuilder<ArmatureRenderer>& c) {
    c.inNamespace("Engine");
    c.field("sprites", &ArmatureRenderer::sprites);
});
}  // namespace

}  // namespace engine
