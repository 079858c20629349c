#pragma once
// Input state of the current frame: keys (the back key is Escape), accelerometer,
// touches and mouse. The host or a test feeds events; they take effect at the
// input phase of the next frame.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Delete = 127,
    KeypadEnter = 271,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Home = 278,
    End = 279,
    Mouse0 = 323,
    Mouse1 = 324,
    Mouse2 = 325,
};

enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    float deltaTime = 0;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // Reading (main thread, during a frame).
    static bool GetKeyDown(KeyCode key);
    static bool GetKey(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static Vector3 acceleration();
    static int touchCount();
    static Touch GetTouch(int index);
    static Vector3 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // The text typed during this frame (UTF-8).
    static const std::string& inputString();
    static bool multiTouchEnabled;

    // Feeding (host or tests, any thread).
    static void PressKey(KeyCode key);
    static void ReleaseKey(KeyCode key);
    // A press and release seen within one frame.
    static void TapKey(KeyCode key);
    static void SetAcceleration(Vector3 a);
    static void SetTouches(std::vector<Touch> touches);
    static void SetMousePosition(Vector2 p);
    static void SetMouseButton(int button, bool down);
    // Text typed (what an input field adds at its caret).
    static void AddText(const std::string& utf8);

    // Called by the frame loop.
    static void BeginFrame();
    static void EndFrame();
    static void Reset();
};

}  // namespace engine
