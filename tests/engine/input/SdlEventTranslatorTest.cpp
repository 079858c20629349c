// SDL events become touches, keys, text and application events, through the real
// frame loop and with no window.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "engine/input/Input.h"
#include "engine/input/SdlEventTranslator.h"
#include "engine/reflect/Registry.h"
#include "engine/scene/GameObject.h"
#include "tests/support/TestWorld.h"

using namespace engine;

namespace {
// What the scripts would see during the frame.
struct Seen {
    std::vector<Touch> touches;
    Vector3 mouse;
    bool mouseDown = false, mouseUp = false, back = false, backUp = false, enter = false;
    std::string text;
};
// The probe replaces this in each Update, so a test has to read it before it runs the next frame.
Seen g_seen;

class InputProbe : public MonoBehaviour {
public:
    void Update() override {
        // Starts from an empty record, so touches from the previous frame cannot linger in the
        // list.
        g_seen = {};
        for (int i = 0; i < Input::touchCount(); ++i) g_seen.touches.push_back(Input::GetTouch(i));
        g_seen.mouse = Input::mousePosition();
        g_seen.mouseDown = Input::GetMouseButtonDown(0);
        g_seen.mouseUp = Input::GetMouseButtonUp(0);
        g_seen.back = Input::GetKeyDown(KeyCode::Escape);
        g_seen.backUp = Input::GetKeyUp(KeyCode::Escape);
        g_seen.enter = Input::GetKeyDown(KeyCode::Return);
        g_seen.text = Input::inputString();
    }
};
ClassRegistrar<InputProbe, MonoBehaviour> regInputProbe("InputProbe");

// SDL_Event is a union, and motion and button events lay out their fields differently, so the
// position must be written through the member that matches the type. Mouse positions are pixels
// counted from the top left.
SDL_Event Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x, e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y;
    }
    return e;
}
// Finger positions are fractions of the screen from 0 to 1, not pixels.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x, e.tfinger.y = y;
    return e;
}
SDL_Event Key(Uint32 type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return e;
}

class Translator : public ::testing::Test {
protected:
    Translator() {
        // Fixes the scale for the expected positions: a finger at x = 0.6 is at 60, and one at y =
        // 0.1 from the top is at 45 from the bottom.
        t.SetScreenSize(100, 50);
        GameObject::Create("probe")->AddComponent<InputProbe>();
    }
    // One frame: the events, then the loop's input phase reads them.
    std::vector<AppEvent> Frame(std::initializer_list<SDL_Event> events) {
        for (const auto& e : events) t.Handle(e);
        // Closes the batch after the last event and hands back the application events. It must
        // come before the frame runs, so that the probe's Update sees the finished input.
        auto app = t.EndOfEvents();
        world.Frames(1);
        return app;
    }
    testing_support::TestWorld world;
    SdlEventTranslator t;
};
}  // namespace

TEST_F(Translator, TheMouseIsTouchZeroWithEveryPhase) {
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 10, 5)});
    ASSERT_EQ(g_seen.touches.size(), 1u);
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Began);
    EXPECT_EQ(g_seen.touches[0].fingerId, 0);
    // Pixel rows run from 0 to 49, so row 5 from the top is 50 - 1 - 5 = 44 from the bottom.
    EXPECT_FLOAT_EQ(g_seen.touches[0].position.y, 44) << "origin at the bottom left";
    EXPECT_TRUE(g_seen.mouseDown);
    Frame({Mouse(SDL_MOUSEMOTION, 20, 5)});
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(g_seen.touches[0].deltaPosition.x, 10);
    EXPECT_FLOAT_EQ(g_seen.mouse.x, 20);
    // With no events and the button still down, the touch stays in the list and turns Stationary.
    Frame({});
    ASSERT_EQ(g_seen.touches.size(), 1u);
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Stationary);
    // The release keeps the touch for one more frame as Ended, and the empty frame after it
    // removes the touch.
    Frame({Mouse(SDL_MOUSEBUTTONUP, 20, 5)});
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Ended);
    EXPECT_TRUE(g_seen.mouseUp);
    Frame({});
    EXPECT_EQ(g_seen.touches.size(), 0u);
}

TEST_F(Translator, TwoFingersAreTwoTouchesInTheOrderTheyCameDown) {
    // SDL's own finger ids, 7 and then 3, are replaced by 0 and 1 in the order of touching down.
    Frame({Finger(SDL_FINGERDOWN, 7, 0.5f, 0.5f)});
    Frame({Finger(SDL_FINGERDOWN, 3, 0.1f, 0.1f), Finger(SDL_FINGERMOTION, 7, 0.6f, 0.5f)});
    ASSERT_EQ(g_seen.touches.size(), 2u);
    EXPECT_EQ(g_seen.touches[0].fingerId, 0);
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(g_seen.touches[0].position.x, 60);
    EXPECT_EQ(g_seen.touches[1].fingerId, 1);
    EXPECT_EQ(g_seen.touches[1].phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(g_seen.touches[1].position.y, 45);
    Frame({Finger(SDL_FINGERUP, 7, 0.6f, 0.5f)});
    EXPECT_EQ(g_seen.touches[0].phase, TouchPhase::Ended);
    EXPECT_EQ(g_seen.touches[1].phase, TouchPhase::Stationary);
    // The second finger moves up to index 0 but keeps its id 1, so a script can follow a finger by
    // id and not by its place in the list.
    Frame({});
    ASSERT_EQ(g_seen.touches.size(), 1u);
    EXPECT_EQ(g_seen.touches[0].fingerId, 1);
}

TEST_F(Translator, KeysTextAndWindowEvents) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "h\xC3\xA9");
    SDL_Event focusLost{}, minimised{}, quit{};
    // Both are window events and differ only in the window.event field, which the translator has
    // to look at to tell FocusLost from Pause.
    focusLost.type = minimised.type = SDL_WINDOWEVENT;
    focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    minimised.window.event = SDL_WINDOWEVENT_MINIMIZED;
    quit.type = SDL_QUIT;
    // All five events arrive in one batch. The key and the text go to the input state, and the
    // other three come back as application events in the order they were sent.
    auto app = Frame({Key(SDL_KEYDOWN, SDLK_AC_BACK), text, focusLost, minimised, quit});
    EXPECT_TRUE(g_seen.back) << "Android's back key is the back key";
    EXPECT_EQ(g_seen.text, "h\xC3\xA9");
    EXPECT_EQ(app, (std::vector<AppEvent>{AppEvent::FocusLost, AppEvent::Pause, AppEvent::Quit}));
    // One key goes up and another goes down within the same frame, and both changes must be seen.
    Frame({Key(SDL_KEYUP, SDLK_AC_BACK), Key(SDL_KEYDOWN, SDLK_RETURN)});
    EXPECT_TRUE(g_seen.backUp);
    EXPECT_TRUE(g_seen.enter);
    EXPECT_EQ(g_seen.text, "") << "typed text lasts one frame";
}
