/*
 * Builds the render device and window once, then serves the frame loop. The constructor tries a
 * window with a GL ES device and falls back to the null device, and the renderer singleton takes
 * ownership of the result. Attach hooks drawing into the engine's presenter, PumpEvents feeds
 * input ahead of a frame, and Detach unhooks before this object goes away. An empty window_ marks
 * the null-device case throughout.
 */
#include "app/ClientDisplay.h"

#include <cstdio>

#include "engine/input/SdlEventTranslator.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "engine/platform/Window.h"
#include "engine/render/SceneRenderer.h"

namespace client {

ClientDisplay::ClientDisplay(const ClientOptions& options) : events_(std::make_unique<engine::SdlEventTranslator>()) {
    std::unique_ptr<engine::GraphicsDevice> device;
    if (!options.nullRenderer) {
        engine::WindowOptions w;
        w.width = options.screenWidth;
        w.height = options.screenHeight;
        w.title = "Drovak";
        w.mode = options.display == ClientOptions::Display::Window     ? engine::WindowMode::Window
                 : options.display == ClientOptions::Display::Headless ? engine::WindowMode::Headless
                                                                       : engine::WindowMode::Auto;
        std::string error;
        window_ = engine::Window::Open(w, &error);
        if (window_) device = engine::CreateGlesDevice(&error);
        // Covers both a window that did not open and a device that could not be made on an open
        // one. Dropping the window keeps later checks of window_ from swapping or pumping for a
        // null device.
        if (!device) {
            std::fprintf(stderr, "client: no OpenGL ES 3.0 context (%s); drawing on the null device\n",
                         error.c_str());
            window_.reset();
        }
    }
    if (!device) device = engine::CreateNullDevice();
    if (window_) {
        // A high-density screen draws more pixels than the window's size in points.
        engine::Screen::width = window_->width();
        engine::Screen::height = window_->height();
    }
    engine::SceneRenderer::Create(std::move(device));
}

ClientDisplay::~ClientDisplay() {
    // The renderer goes first because its device draws through the window's GL context.
    engine::SceneRenderer::Destroy();
    window_.reset();
}

const char* ClientDisplay::deviceName() const {
    engine::SceneRenderer* r = engine::SceneRenderer::Instance();
    return r ? r->device().name() : "none";
}

void ClientDisplay::Attach(engine::Engine& engine) {
    engine::Window* window = window_.get();
    // The lambda keeps a bare window pointer, so Detach must run before this object is destroyed.
    // The renderer is looked up anew each frame and skipped when there is none.
    engine.SetPresenter([window] {
        if (engine::SceneRenderer* r = engine::SceneRenderer::Instance()) r->RenderFrame();
        if (window) window->SwapBuffers();
    });
}

void ClientDisplay::PumpEvents(engine::Engine& engine) {
    if (!window_) return;
    window_->PumpEvents(*events_);
    for (engine::AppEvent e : events_->EndOfEvents()) {
        switch (e) {
            case engine::AppEvent::Pause: engine.SendApplicationPause(true); break;
            case engine::AppEvent::Resume: engine.SendApplicationPause(false); break;
            case engine::AppEvent::FocusGained: engine.SendApplicationFocus(true); break;
            case engine::AppEvent::FocusLost: engine.SendApplicationFocus(false); break;
            case engine::AppEvent::Quit: engine::Application::Quit(); break;
        }
    }
}

bool ClientDisplay::WritePicture(const std::string& path) {
    engine::SceneRenderer* r = engine::SceneRenderer::Instance();
    engine::Image image;
    std::string error = "nothing was drawn";
    // The message is set before the attempt, so it still names the cause when the condition below
    // stops early.
    if (r && r->device().isNull()) error = "the null device draws no pixels";
    if (r && !r->device().isNull() && r->ReadScreen(image) && engine::ImageCodec::WritePng(path, image, &error))
        return true;
    std::fprintf(stderr, "client: no picture written to %s: %s\n", path.c_str(), error.c_str());
    return false;
}

void ClientDisplay::Detach(engine::Engine& engine) { engine.SetPresenter(nullptr); }

}  // namespace client
