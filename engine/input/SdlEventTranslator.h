#pragma once
// Turns SDL's window, mouse, touch and key events into the engine's input: touches
// with their phases (the mouse's left button is touch 0 on a desktop), the pointer
// position with the origin at the bottom left, keys (Escape and Android's back key
// are the back key), typed text, and the application's pause, focus and quit. Tests
// hand it the same SDL events without any window.
#include <SDL2/SDL_events.h>

#include <map>
#include <string>
#include <vector>

#include "engine/input/Input.h"

namespace engine {

enum class AppEvent { Pause, Resume, FocusGained, FocusLost, Quit };

class SdlEventTranslator {
public:
    // The drawable size the positions are scaled to.
    void SetScreenSize(int width, int height);
    void Handle(const SDL_Event& event);
    // Once per frame, before it runs: hands this frame's touches to Input and returns the
    // application events since the last call, in order.
    std::vector<AppEvent> EndOfEvents();

    // Touches in contact now (the mouse's touch included).
    size_t contactCount() const { return contacts_.size(); }

private:
    struct Contact {
        Touch touch;
        bool changed = false;
        Vector2 lastSent;
    };
    void Press(int64_t key, int fingerId, Vector2 at);
    void Move(int64_t key, Vector2 at);
    void Release(int64_t key, Vector2 at);
    Vector2 FromWindow(int x, int y) const;
    Vector2 FromNormalised(float x, float y) const;
    int FreeFingerId() const;

    int width_ = 1280;
    int height_ = 720;
    std::map<int64_t, Contact> contacts_;  // by SDL finger (mouse: -1)
    bool anyChanged_ = false;
    std::vector<AppEvent> appEvents_;
};

}  // namespace engine
