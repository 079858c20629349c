#pragma once
// A camera: what part of the world is drawn where on the screen (or into a render
// texture), in which order among the other cameras, over what background, and the
// conversions between world, viewport and screen points that touch handling needs.
// Screen points are in pixels with the origin at the bottom left; a screen or
// viewport point's z is the distance in front of the camera in world units.
#include <vector>

#include "engine/core/Matrix4x4.h"
#include "engine/physics/Ray.h"
#include "engine/scene/Component.h"

namespace engine {

class RenderTexture;

// The platform's numbering, which templates and scripts use.
enum class CameraClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
public:
    Camera();
    ~Camera() override;

    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the visible height, in world units
    float fieldOfView = 60.0f;      // vertical, in degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    int clearFlags = static_cast<int>(CameraClearFlags::Skybox);
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
    int cullingMask = -1;  // layers drawn, one bit per layer
    float depth = 0;       // cameras draw in rising depth
    Rect rect{0, 0, 1, 1};  // the viewport, as fractions of the target
    Ref<RenderTexture> targetTexture;

    // The enabled camera tagged "MainCamera" that was made first (null when none).
    static Camera* main();
    // Every enabled camera in an active object, in drawing order.
    static std::vector<Camera*> allCameras();
    // The camera drawing now (null outside drawing).
    static Camera* current();

    // The target's size in pixels (the screen's, or the render texture's).
    int targetWidth() const;
    int targetHeight() const;
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;
    Matrix4x4 cameraToWorldMatrix() const { return worldToCameraMatrix().inverse(); }

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // The ray through a screen point: from the near plane, away from the camera.
    Ray ScreenPointToRay(Vector3 screen) const;
    Ray ViewportPointToRay(Vector3 viewport) const;

    // Order of creation, which breaks ties of depth.
    long creationOrder() const { return creationOrder_; }

private:
    friend class SceneRenderer;
    static void SetCurrent(Camera* camera);
    long creationOrder_;
};

}  // namespace engine
