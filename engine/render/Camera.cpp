/*
 * Keeps a list of all living cameras, chooses which of them draw, and converts points between
 * world space, the viewport (0 to 1) and target pixels. Cameras join the list on construction and
 * leave it on destruction; main() and allCameras() filter it on each call. The screen conversions
 * go through the viewport ones, which rest on the matrices and pixelRect(), all computed afresh
 * from the transform and fields, so a changed field takes effect at once. The list and the current
 * camera carry no lock, so cameras belong on one thread.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/Application.h"
#include "engine/physics/RayObject.h"
#include "engine/reflect/Registry.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"

namespace engine {
namespace {
std::vector<Camera*>& Cameras() {
    // A function-local static is built on first use, so the list exists even for a camera
    // constructed during static initialisation.
    static std::vector<Camera*> list;
    return list;
}
// Gives each camera a rising number that settles ties in main() and allCameras().
long g_nextCreation = 0;
Camera* g_current = nullptr;
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// A camera of a template (a scene that never runs) draws nothing; its copies do.
bool Drawn(const Camera* c) {
    const GameObject* go = c->gameObject();
    return go && go->activeInHierarchy() && c->enabled() && go->scene() && go->scene()->running();
}
}  // namespace

Camera::Camera() : creationOrder_(g_nextCreation++) { Cameras().push_back(this); }

Camera::~Camera() {
    auto& list = Cameras();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Without this, current() would return a dangling pointer after the camera is destroyed.
    if (g_current == this) g_current = nullptr;
}

Camera* Camera::main() {
    Camera* best = nullptr;
    // Among drawn cameras with the tag the earliest created wins, whatever its depth; with none,
    // the result is null.
    for (Camera* c : Cameras())
        if (Drawn(c) && c->CompareTag("MainCamera") && (!best || c->creationOrder_ < best->creationOrder_)) best = c;
    return best;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Cameras())
        if (Drawn(c)) out.push_back(c);
    // Lower depth comes first, then the older camera. Cameras created as 1, 3 and 5 with depths 0,
    // 0 and -1 come out as 5, 1, 3.
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
        return a->depth != b->depth ? a->depth < b->depth : a->creationOrder_ < b->creationOrder_;
    });
    return out;
}

Camera* Camera::current() { return g_current; }
void Camera::SetCurrent(Camera* camera) { g_current = camera; }

int Camera::targetWidth() const {
    if (RenderTexture* t = targetTexture.get()) return t->width;
    return Screen::width;
}

int Camera::targetHeight() const {
    if (RenderTexture* t = targetTexture.get()) return t->height;
    return Screen::height;
}

Rect Camera::pixelRect() const {
    const float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
    // The edges are clamped rather than the size, so a rect partly outside the target is cut and
    // not shifted: x=-0.25 with width 0.5 on an 800 pixel target starts at 0 and is 200 wide.
    const float x0 = std::clamp(rect.x, 0.0f, 1.0f), y0 = std::clamp(rect.y, 0.0f, 1.0f);
    const float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f), y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f);
    return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

int Camera::pixelWidth() const { return static_cast<int>(std::lround(pixelRect().width)); }
int Camera::pixelHeight() const { return static_cast<int>(std::lround(pixelRect().height)); }

float Camera::aspect() const {
    const Rect r = pixelRect();
    // An empty rect has no ratio; 1 avoids a division by zero and keeps the projection usable.
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    // Camera space looks down -z, as GL's clip space expects; the object looks down +z.
    const Transform* t = transform();
    // Scale is fixed at one so that the object's own scale does not stretch the view.
    const Matrix4x4 world = Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one());
    // The inverse applies first, then the mirrored z: a point 5 units ahead of the camera gets
    // view z = -5.
    return Matrix4x4::Scale({1, 1, -1}) * world.inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    const float a = aspect();
    // orthographicSize is half the visible height: size 5 with aspect 1.6 shows -8 to 8 across and
    // -5 to 5 up.
    if (orthographic)
        return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                                nearClipPlane, farClipPlane);
    return Matrix4x4::Perspective(fieldOfView, a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
    const Vector3 ndc = projectionMatrix().MultiplyPoint(view);
    // Maps -1..1 to 0..1. The z returned is the distance along the view direction, negative behind
    // the camera, and not a projected depth; ViewportToWorldPoint() expects this same distance.
    return {(ndc.x + 1) * 0.5f, (ndc.y + 1) * 0.5f, -view.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
    const Rect r = pixelRect();
    // The camera's rect offsets the result: with a rect starting at 200 and 400 wide, viewport x
    // 0.5 is pixel 400.
    return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    const Rect r = pixelRect();
    // An empty rect gives 0 on that axis instead of dividing by zero.
    return {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
    const float nx = v.x * 2 - 1, ny = v.y * 2 - 1, distance = v.z;
    Vector3 view;
    if (orthographic) {
        view = {nx * orthographicSize * aspect(), ny * orthographicSize, -distance};
    } else {
        // Half the visible height at that distance: a field of view of 90 at distance 10 gives 10,
        // so viewport y=1 lies 10 units above the centre. At distance 0 every viewport point falls
        // on the camera's position.
        const float halfHeight = std::tan(fieldOfView * 0.5f * kDegToRad) * distance;
        view = {nx * halfHeight * aspect(), ny * halfHeight, -distance};
    }
    return cameraToWorldMatrix().MultiplyPoint3x4(view);
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vector3 viewport) const {
    const Vector3 origin = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
    const Vector3 away = origin - transform()->position();
    // Orthographic rays all run parallel to forward, while perspective rays spread out from the
    // camera's position. With a near plane at 0 the perspective origin is that position itself,
    // which leaves no direction, so forward is used.
    return Ray(origin, orthographic || away.sqrMagnitude() == 0 ? transform()->forward() : away);
}

Ray Camera::ScreenPointToRay(Vector3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

namespace {
ClassRegistrar<Camera, Behaviour> regCamera("Camera", [](ClassBuilder<Camera>& c) {
    c.inNamespace("Engine");
    c.field("orthographic", &Camera::orthographic);
    c.field("orthographicSize", &Camera::orthographicSize);
    c.field("fieldOfView", &Camera::fieldOfView);
    c.field("nearClipPlane", &Camera::nearClipPlane);
    c.field("farClipPlane", &Camera::farClipPlane);
    c.field("clearFlags", &Camera::clearFlags);
    c.field("backgroundColor", &Camera::backgroundColor);
    c.field("cullingMask", &Camera::cullingMask);
    c.field("depth", &Camera::depth);
    c.field("rect", &Camera::rect);
    c.field("targetTexture", &Camera::targetTexture);
    c.property<int>("pixelWidth", [](Camera* cam) { return cam->pixelWidth(); });
    c.notCopied();
    c.property<int>("pixelHeight", [](Camera* cam) { return cam->pixelHeight(); });
    c.notCopied();
    c.property<float>("aspect", [](Camera* cam) { return cam->aspect(); });
    c.notCopied();
    c.property<Rect>("pixelRect", [](Camera* cam) { return cam->pixelRect(); });
    c.notCopied();
    c.staticProperty<Camera*>("main", [] { return Camera::main(); });
    c.staticProperty<Camera*>("current", [] { return Camera::current(); });
    c.method("WorldToScreenPoint", &Camera::WorldToScreenPoint);
    c.method("WorldToViewportPoint", &Camera::WorldToViewportPoint);
    c.method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
    c.method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint);
    c.method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint);
    c.method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint);
    // Value has no alternative for a Ray, so the result is wrapped in a RayObject before it is
    // handed over.
    c.method("ScreenPointToRay", +[](Camera* cam, Vector3 p) { return RayObject::Make(cam->ScreenPointToRay(p)); });
    c.method("ViewportPointToRay",
             +[](Camera* cam, Vector3 p) { return RayObject::Make(cam->ViewportPointToRay(p)); });
    c.enumeration("CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
});
}  // namespace

}  // namespace engine
