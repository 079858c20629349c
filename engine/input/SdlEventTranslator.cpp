/*
 * Translates SDL events into engine input: keys, mouse and text go straight to Input, while
 * fingers and the left mouse button become contacts that gather changes. Handle is called for each
 * event of a batch, then EndOfEvents once, which sends the contacts as one touch list and returns
 * the application events collected on the way. Contacts outlive the batch until their release has
 * been sent. SetScreenSize should come first, since positions are computed from the stored size.
 */
#include "engine/input/SdlEventTranslator.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <utility>

namespace engine {
namespace {
// The mouse's key in contacts_, where the other entries are keyed by SDL finger id.
constexpr int64_t kMouseContact = -1;

KeyCode MapKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return KeyCode::Escape;
        case SDLK_RETURN: return KeyCode::Return;
        case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        // Handle drops keys that map to None, so a new key needs a case here before Input sees it.
        default: return KeyCode::None;
    }
}
}  // namespace

// Each dimension is checked by itself; zero or negative values keep the previous one.
void SdlEventTranslator::SetScreenSize(int width, int height) {
    if (width > 0) width_ = width;
    if (height > 0) height_ = height;
}

// SDL counts rows from the top, the engine from the bottom: with a height of 1080, row 0 becomes
// 1079 and row 1079 becomes 0.
Vector2 SdlEventTranslator::FromWindow(int x, int y) const {
    return {static_cast<float>(x), static_cast<float>(height_ - 1 - y)};
}

// SDL gives finger positions as fractions of the window, so they are scaled as well as flipped: y
// = 0.25 at height 1080 becomes 810.
Vector2 SdlEventTranslator::FromNormalised(float x, float y) const {
    return {x * static_cast<float>(width_), (1.0f - y) * static_cast<float>(height_)};
}

// Returns the lowest id not in use: with 0 and 2 taken it gives 1. A contact released in this
// batch still holds its id until EndOfEvents erases it.
int SdlEventTranslator::FreeFingerId() const {
    for (int id = 0;; ++id) {
        bool used = false;
        for (const auto& [key, c] : contacts_) used = used || c.touch.fingerId == id;
        if (!used) return id;
    }
}

void SdlEventTranslator::Press(int64_t key, int fingerId, Vector2 at) {
    Contact c;
    c.touch.fingerId = fingerId;
    c.touch.position = at;
    c.touch.phase = TouchPhase::Began;
    c.changed = true;
    // Starting from the press position makes the first delta cover only movement after the press.
    c.lastSent = at;
    contacts_[key] = c;
    anyChanged_ = true;
}

void SdlEventTranslator::Move(int64_t key, Vector2 at) {
    auto it = contacts_.find(key);
    // Motion without a contact is normal here: the mouse moves with no button held.
    if (it == contacts_.end()) return;
    Contact& c = it->second;
    c.touch.position = at;
    // Began and Ended survive later motion in the same batch, so the game does not lose the start
    // or end of a touch to a Moved.
    if (c.touch.phase != TouchPhase::Began && c.touch.phase != TouchPhase::Ended) c.touch.phase = TouchPhase::Moved;
    c.changed = true;
    anyChanged_ = true;
}

void SdlEventTranslator::Release(int64_t key, Vector2 at) {
    auto it = contacts_.find(key);
    if (it == contacts_.end()) return;
    it->second.touch.position = at;
    // Only marked here; the entry has to stay until EndOfEvents has sent the Ended phase.
    it->second.touch.phase = TouchPhase::Ended;
    it->second.changed = true;
    anyChanged_ = true;
}

void SdlEventTranslator::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // SDL also reports touches as mouse events under this id. The finger events cover them
            // already, and handling both would make two contacts of one finger.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            Input::SetMousePosition(FromWindow(e.motion.x, e.motion.y));
            Move(kMouseContact, FromWindow(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Anything but left and right counts as button 2. Only button 0 also acts as a touch,
            // below.
            const int button = e.button.button == SDL_BUTTON_LEFT ? 0 : (e.button.button == SDL_BUTTON_RIGHT ? 1 : 2);
            const Vector2 at = FromWindow(e.button.x, e.button.y);
            Input::SetMousePosition(at);
            Input::SetMouseButton(button, down);
            if (button == 0) {
                if (down)
                    Press(kMouseContact, FreeFingerId(), at);
                else
                    Release(kMouseContact, at);
            }
            break;
        }
        case SDL_FINGERDOWN:
            Press(static_cast<int64_t>(e.tfinger.fingerId), FreeFingerId(), FromNormalised(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERMOTION:
            Move(static_cast<int64_t>(e.tfinger.fingerId), FromNormalised(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_FINGERUP:
            Release(static_cast<int64_t>(e.tfinger.fingerId), FromNormalised(e.tfinger.x, e.tfinger.y));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Auto-repeat is not a new press, so it is dropped.
            if (e.key.repeat) break;
            const KeyCode key = MapKey(e.key.keysym.sym);
            if (key == KeyCode::None) break;
            if (e.type == SDL_KEYDOWN)
                Input::PressKey(key);
            else
                Input::ReleaseKey(key);
            break;
        }
        case SDL_TEXTINPUT: Input::AddText(e.text.text); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED: appEvents_.push_back(AppEvent::FocusGained); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: appEvents_.push_back(AppEvent::FocusLost); break;
                // Minimising and entering the background both give Pause, and each event is queued
                // without merging, so a receiver should tolerate two in a row.
                case SDL_WINDOWEVENT_MINIMIZED: appEvents_.push_back(AppEvent::Pause); break;
                case SDL_WINDOWEVENT_RESTORED: appEvents_.push_back(AppEvent::Resume); break;
                case SDL_WINDOWEVENT_CLOSE: appEvents_.push_back(AppEvent::Quit); break;
                default: break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND: appEvents_.push_back(AppEvent::Pause); break;
        case SDL_APP_DIDENTERFOREGROUND: appEvents_.push_back(AppEvent::Resume); break;
        case SDL_QUIT: appEvents_.push_back(AppEvent::Quit); break;
        default: break;
    }
}

std::vector<AppEvent> SdlEventTranslator::EndOfEvents() {
    // With no change nothing is sent; Input::EndFrame already turns the touches it holds
    // stationary.
    if (anyChanged_) {
        std::vector<Touch> touches;
        for (auto& [key, c] : contacts_) {
            Touch t = c.touch;
            if (!c.changed) t.phase = TouchPhase::Stationary;
            // The delta spans the whole batch: last sent at x = 100, then moved to 110 and 130, it
            // is 30.
            t.deltaPosition = t.position - c.lastSent;
            touches.push_back(t);
        }
        // Touch 0 is the first finger down.
        std::stable_sort(touches.begin(), touches.end(),
                         [](const Touch& a, const Touch& b) { return a.fingerId < b.fingerId; });
        Input::SetTouches(std::move(touches));
        for (auto it = contacts_.begin(); it != contacts_.end();) {
            Contact& c = it->second;
            // Runs after the touches were copied out, so Ended is sent once and the finger id
            // becomes free for the next press.
            if (c.touch.phase == TouchPhase::Ended) {
                it = contacts_.erase(it);
                continue;
            }
            c.lastSent = c.touch.position;
            c.touch.phase = TouchPhase::Stationary;
            c.changed = false;
            ++it;
        }
        anyChanged_ = false;
    }
    // Hands over the events in arrival order and leaves the queue empty, even when no touch
    // changed.
    return std::exchange(appEvents_, {});
}

}  // namespace engine
