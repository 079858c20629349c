#pragma once
// The game's window and its OpenGL ES 3.0 context, through SDL. On a desktop with a
// display it is a real window; with none (servers, CI) or when asked, it is SDL's
// offscreen window, an EGL context on Mesa's software rasteriser with no X at all,
// so the same frames can be drawn and read back anywhere.
#include <memory>
#include <string>

namespace engine {

class SdlEventTranslator;

enum class WindowMode {
    Auto,      // a window when a display is there, offscreen otherwise
    Window,    // a window, or fail
    Headless,  // offscreen always
};

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string title = "Drovak";
    WindowMode mode = WindowMode::Auto;
    bool vsync = false;
};

class Window {
public:
    // Null with the reason in `error` when no window or no ES 3 context can be made.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool headless() const { return headless_; }
    // The size of what is drawn, in pixels.
    int width() const;
    int height() const;
    // Shows the frame drawn (a no-op cost offscreen).
    void SwapBuffers();
    // Hands every pending window, mouse, touch and key event to `translator`.
    void PumpEvents(SdlEventTranslator& translator);

private:
    Window() = default;
    struct Sdl;
    std::unique_ptr<Sdl> sdl_;
    bool headless_ = false;
};

}  // namespace engine
