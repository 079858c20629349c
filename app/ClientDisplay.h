#pragma once
// Where the client's frames go: a window or an offscreen context with the GL ES
// renderer, or the null device. It turns the window's events into input and the
// application's pause, focus and quit each frame, draws every frame, and writes the
// last one as a picture when asked.
#include <memory>
#include <string>

#include "app/ClientOptions.h"

namespace engine {
class Engine;
class Window;
class SdlEventTranslator;
}  // namespace engine

namespace client {

class ClientDisplay {
public:
    // Opens what `options` ask for. When no GL context can be had it says so in one line on
    // stderr and draws on the null device.
    explicit ClientDisplay(const ClientOptions& options);
    ~ClientDisplay();

    // Draws each frame of `engine` from now on.
    void Attach(engine::Engine& engine);
    // Before each frame: hands the window's events to the engine.
    void PumpEvents(engine::Engine& engine);
    // Writes the last frame drawn to `path`; false with a line on stderr when it cannot.
    bool WritePicture(const std::string& path);
    // Stops drawing and releases the device and the window.
    void Detach(engine::Engine& engine);

    const char* deviceName() const;

private:
    std::unique_ptr<engine::Window> window_;
    std::unique_ptr<engine::SdlEventTranslator> events_;
};

}  // namespace client
