/*
 * Collects input events from other threads and turns them into a steady per-frame view for the
 * game. Feeding calls append to or overwrite g_fed under g_mutex; BeginFrame takes that batch in
 * one move and folds it into g_frame, which the getters read without a lock. EndFrame then ages
 * the touches, so the frame loop has to call BeginFrame before game code runs and EndFrame after
 * it.
 */
#include "engine/input/Input.h"

#include <atomic>
#include "engine/reflect/Registry.h"

namespace engine {
namespace {
struct Fed {
    // Kept as an ordered list, not a set, because a press and release of one key within a frame
    // must be replayed in the order they came.
    std::vector<std::pair<int, bool>> keyEvents;  // key code, down
    // The flags tell "not fed" from "fed a zero or empty value": an empty touch list clears the
    // touches, while no feed leaves them alone.
    bool hasAcceleration = false;
    Vector3 acceleration;
    bool hasTouches = false;
    std::vector<Touch> touches;
    bool hasMouse = false;
    Vector2 mouse;
    std::string text;
};

struct Frame {
    std::set<int> held;
    std::set<int> down;
    std::set<int> up;
    Vector3 acceleration{0, 0, 0};
    std::vector<Touch> touches;
    Vector3 mouse;
    std::string text;
};

std::mutex g_mutex;
Fed g_fed;
// Readers take no lock, so BeginFrame, EndFrame and Reset must run on the thread that reads.
Frame g_frame;
// Set by every feed, so frames without input skip the lock.
std::atomic<bool> g_fedAnything{false};

// Mouse buttons share the key sets as key codes: button 1 becomes 323 + 1 = 324, Mouse1. This
// relies on the Mouse codes being consecutive.
int MouseKey(int button) { return static_cast<int>(KeyCode::Mouse0) + button; }
}  // namespace

bool Input::multiTouchEnabled = true;

bool Input::GetKeyDown(KeyCode key) { return g_frame.down.count(static_cast<int>(key)) > 0; }
bool Input::GetKey(KeyCode key) { return g_frame.held.count(static_cast<int>(key)) > 0; }
bool Input::GetKeyUp(KeyCode key) { return g_frame.up.count(static_cast<int>(key)) > 0; }
Vector3 Input::acceleration() { return g_frame.acceleration; }
int Input::touchCount() { return static_cast<int>(g_frame.touches.size()); }

Touch Input::GetTouch(int index) {
    // An index out of range yields a default Touch, whose phase is Began and fingerId 0, so
    // callers should check touchCount first.
    if (index < 0 || index >= touchCount()) return Touch{};
    return g_frame.touches[static_cast<size_t>(index)];
}

Vector3 Input::mousePosition() { return g_frame.mouse; }
const std::string& Input::inputString() { return g_frame.text; }
bool Input::GetMouseButton(int button) { return g_frame.held.count(MouseKey(button)) > 0; }
bool Input::GetMouseButtonDown(int button) { return g_frame.down.count(MouseKey(button)) > 0; }
bool Input::GetMouseButtonUp(int button) { return g_frame.up.count(MouseKey(button)) > 0; }

void Input::PressKey(KeyCode key) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.keyEvents.emplace_back(static_cast<int>(key), true);
}

void Input::ReleaseKey(KeyCode key) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.keyEvents.emplace_back(static_cast<int>(key), false);
}

void Input::TapKey(KeyCode key) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    // Both events go in under one lock, so no BeginFrame can take the press without the release.
    g_fed.keyEvents.emplace_back(static_cast<int>(key), true);
    g_fed.keyEvents.emplace_back(static_cast<int>(key), false);
}

void Input::SetAcceleration(Vector3 a) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.hasAcceleration = true;
    g_fed.acceleration = a;
}

// Replaces the whole list: with several feeds before a frame, the last one wins. Callers pass
// every touch still on the screen, not just those that changed.
void Input::SetTouches(std::vector<Touch> touches) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.hasTouches = true;
    g_fed.touches = std::move(touches);
}

void Input::SetMousePosition(Vector2 p) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.hasMouse = true;
    g_fed.mouse = p;
}

void Input::SetMouseButton(int button, bool down) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    g_fed.keyEvents.emplace_back(MouseKey(button), down);
}

void Input::AddText(const std::string& utf8) {
    std::lock_guard lock(g_mutex);
    g_fedAnything = true;
    // Text accumulates across feeds, unlike the position-like values, which are overwritten.
    g_fed.text += utf8;
}

void Input::BeginFrame() {
    // Text, down and up last one frame, so they are cleared even when nothing was fed; held,
    // acceleration, touches and mouse carry over.
    if (!g_frame.text.empty()) g_frame.text.clear();
    if (!g_frame.down.empty()) g_frame.down.clear();
    if (!g_frame.up.empty()) g_frame.up.clear();
    if (!g_fedAnything.load()) return;
    Fed fed;
    {
        // The lock covers only the hand-over. The flag is cleared inside it, and feeders set it
        // inside it too, so a feed arriving just after goes to the next frame and is not lost.
        std::lock_guard lock(g_mutex);
        fed = std::move(g_fed);
        g_fed = Fed{};
        g_fedAnything = false;
    }
    for (auto [key, isDown] : fed.keyEvents) {
        if (isDown) {
            // Down marks only a change from released to pressed, so a repeated press of a held key
            // adds nothing. A tap ends up in both down and up but not in held.
            if (!g_frame.held.count(key)) g_frame.down.insert(key);
            g_frame.held.insert(key);
        } else {
            // A release counts only if the key was held; a stray one is ignored.
            if (g_frame.held.erase(key)) g_frame.up.insert(key);
        }
    }
    if (fed.hasAcceleration) g_frame.acceleration = fed.acceleration;
    if (fed.hasTouches) g_frame.touches = std::move(fed.touches);
    if (fed.hasMouse) g_frame.mouse = {fed.mouse.x, fed.mouse.y, 0};
    g_frame.text = std::move(fed.text);
}

// Keeps a resting finger alive without further feeds: a Moved touch that is not fed again reads as
// Stationary with no delta in the next frame. Call it after the game has read the touches, or it
// would miss Began and Ended.
void Input::EndFrame() {
    if (g_frame.touches.empty()) return;
    // Touches that ended are gone next frame; the others become stationary unless fed again.
    std::vector<Touch> next;
    for (Touch t : g_frame.touches) {
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
        next.push_back(t);
    }
    g_frame.touches = std::move(next);
}

// Drops pending events along with the current state, so nothing fed earlier shows up in the next
// frame. multiTouchEnabled keeps its value.
void Input::Reset() {
    std::lock_guard lock(g_mutex);
    g_fedAnything = false;
    g_fed = Fed{};
    g_frame = Frame{};
}

}  // namespace engine

namespace engine {
namespace {
// Scripts pass key codes as plain integers, hence the casts. The touch list itself is not
// registered, only its count.
ClassRegistrar<StaticClass> regInput("Input", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    c.staticMethod("GetKeyDown", +[](int key) { return Input::GetKeyDown(static_cast<KeyCode>(key)); });
    c.staticMethod("GetKey", +[](int key) { return Input::GetKey(static_cast<KeyCode>(key)); });
    c.staticMethod("GetKeyUp", +[](int key) { return Input::GetKeyUp(static_cast<KeyCode>(key)); });
    c.staticMethod("GetMouseButton", +[](int b) { return Input::GetMouseButton(b); });
    c.staticMethod("GetMouseButtonDown", +[](int b) { return Input::GetMouseButtonDown(b); });
    c.staticMethod("GetMouseButtonUp", +[](int b) { return Input::GetMouseButtonUp(b); });
    c.staticMethod("acceleration", +[] { return Input::acceleration(); });
    c.staticMethod("mousePosition", +[] { return Input::mousePosition(); });
    c.staticMethod("touchCount", +[] { return Input::touchCount(); });
    c.staticMethod("inputString", +[] { return Input::inputString(); });
});
// Key codes as read-only numbers for the scripts (Engine.KeyCode.Escape): the class is an
// enumeration of its own (one with no name).
int64_t Key(KeyCode k) { return static_cast<int64_t>(k); }
ClassRegistrar<StaticClass> regKeyCode("KeyCode", [](ClassBuilder<StaticClass>& c) {
    c.inNamespace("Engine");
    // A key the scripts should know by name has to be added here as well as to the KeyCode enum.
    c.enumeration("", {{"Backspace", Key(KeyCode::Backspace)},
                       {"Tab", Key(KeyCode::Tab)},
                       {"Return", Key(KeyCode::Return)},
                       {"Escape", Key(KeyCode::Escape)},
                       {"Space", Key(KeyCode::Space)},
                       {"Delete", Key(KeyCode::Delete)},
                       {"KeypadEnter", Key(KeyCode::KeypadEnter)},
                       {"UpArrow", Key(KeyCode::UpArrow)},
                       {"DownArrow", Key(KeyCode::DownArrow)},
                       {"RightArrow", Key(KeyCode::RightArrow)},
                       {"LeftArrow", Key(KeyCode::LeftArrow)},
                       {"Home", Key(KeyCode::Home)},
                       {"End", Key(KeyCode::End)}});
});
}  // namespace
}  // namespace engine
