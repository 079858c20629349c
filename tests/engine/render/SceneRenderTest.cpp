// The scene as cameras draw it: conversions, what is drawn and in which order, what is
// culled, how scene objects batch, and bad pictures; pixels read from a headless context.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/anim/ArmatureDisplay.h"
#include "engine/core/Debug.h"
#include "engine/platform/Application.h"
#include "engine/render/ArmatureRenderer.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"
#include "tests/engine/render/GoldenImage.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using render_test::Near;

namespace {

// Assets live as long as the test: renderers hold them weakly, as they hold bundle assets.
std::vector<std::shared_ptr<Object>> g_assets;

// A texture of one colour.
std::shared_ptr<Texture2D> SolidTexture(Color32 c, int w = 4, int h = 4) {
    Image img;
    img.width = w, img.height = h;
    for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    auto t = std::make_shared<Texture2D>();
    t->width = w, t->height = h;
    // Only the encoded bytes are filled in, so drawing has to decode them; the damaged picture
    // test relies on this by cutting them short.
    t->encoded = ImageCodec::EncodePng(img);
    t->set_name("solid");
    g_assets.push_back(t);
    return t;
}

// The size in world units is the texture's size divided by ppu: 4x4 texels at the default 4 make a
// sprite one unit square, and 8x8 texels make one of 2x2.
std::shared_ptr<Sprite> WholeSprite(const std::shared_ptr<Texture2D>& t, float ppu = 4) {
    auto s = std::make_shared<Sprite>();
    s->texture = t.get();
    s->rect = {0, 0, float(t->width), float(t->height)};
    s->pixelsPerUnit = ppu;
    g_assets.push_back(s);
    return s;
}

// There is no SetUp that creates a renderer: a test calls Open with the device it needs, and the
// conversion test, which draws nothing, never calls it.
class SceneRender : public ::testing::Test {
protected:
    // With gl true the frames are really drawn and can be read back. With false a null device
    // takes the calls, which is enough for tests that look only at the frame's counts. The screen
    // size is set to the window's 64x64 in both cases, so cameras map the world alike.
    void Open(bool gl) {
        Screen::width = 64;
        Screen::height = 64;
        std::string error;
        if (gl) {
            WindowOptions o;
            o.width = o.height = 64;
            o.mode = WindowMode::Headless;
            window_ = Window::Open(o, &error);
            ASSERT_TRUE(window_) << error;
            SceneRenderer::Create(CreateGlesDevice(&error));
        } else {
            SceneRenderer::Create(CreateNullDevice());
        }
        // This ties drawing to the world's loop: running a frame with world_.Frames also calls
        // RenderFrame, so tests never call it themselves.
        world_.engine().SetPresenter([] { SceneRenderer::Instance()->RenderFrame(); });
    }
    void TearDown() override {
        // The presenter goes first, since it dereferences the renderer instance that the next line
        // destroys. The renderer goes before the window whose context its device uses, and the
        // assets are released last, once nothing draws them.
        world_.engine().SetPresenter(nullptr);
        SceneRenderer::Destroy();
        window_.reset();
        g_assets.clear();
    }
    // Half the view's height is size, so the default 8 shows 16 units over 64 pixels, or 4 pixels
    // a unit. A world x of -4 lands at pixel 32 - 4 * 4 = 16. The tests below choose their sample
    // points this way.
    Camera* MakeCamera(float size = 8, Vector3 at = {0, 0, -10}) {
        GameObject* go = GameObject::Create("Main Camera");
        go->set_tag("MainCamera");
        go->transform()->set_position(at);
        auto* cam = go->AddComponent<Camera>();
        cam->orthographic = true;
        cam->orthographicSize = size;
        cam->clearFlags = static_cast<int>(CameraClearFlags::SolidColor);
        cam->backgroundColor = {0, 0, 1, 1};
        return cam;
    }
    SpriteRenderer* MakeSprite(const std::shared_ptr<Sprite>& s, Vector3 at, const char* name = "sprite") {
        GameObject* go = GameObject::Create(name);
        go->transform()->set_position(at);
        auto* r = go->AddComponent<SpriteRenderer>();
        r->sprite = s.get();
        return r;
    }
    Image Frame() {
        // The frame has to run before the read, because ReadScreen only returns what has been
        // drawn.
        world_.Frames(1);
        Image img;
        EXPECT_TRUE(SceneRenderer::Instance()->ReadScreen(img));
        return img;
    }
    static Color32 At(const Image& img, int x, int y) { return render_test::PixelAt(img, x, y); }

    testing_support::TestWorld world_;
    std::unique_ptr<Window> window_;
};

}  // namespace

TEST_F(SceneRender, ConversionsBetweenWorldViewportAndScreen) {
    Screen::width = 200;
    Screen::height = 100;
    GameObject* go = GameObject::Create("cam");
    go->transform()->set_position({1, 2, -10});
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 5;
    struct Case {
        // The view is 2 * 5 = 10 units high over 100 pixels, so 10 pixels a unit, centred on the
        // camera at (1, 2). World (11, 7) is 10 right and 5 up: 100 + 100 = 200 and 50 + 50 = 100.
        // The screen's z is the distance from the camera, so world z 5 seen from -10 gives 15.
        Vector3 world, screen;
    } cases[] = {
        {{1, 2, 0}, {100, 50, 10}},
        {{11, 7, 0}, {200, 100, 10}},
        {{-9, -3, 5}, {0, 0, 15}},
    };
    for (const Case& c : cases) {
        Vector3 s = cam->WorldToScreenPoint(c.world);
        EXPECT_NEAR(s.x, c.screen.x, 1e-3);
        EXPECT_NEAR(s.y, c.screen.y, 1e-3);
        EXPECT_NEAR(s.z, c.screen.z, 1e-3);
        // The round trip needs the z that came out of the first conversion, as it says how far
        // from the camera the point lies.
        Vector3 back = cam->ScreenToWorldPoint(s);
        EXPECT_NEAR((back - c.world).magnitude(), 0, 1e-3);
    }
    // The camera now covers only the right half, pixels 100 to 200. Its centre is at 150, and
    // screen x 125 is (125 - 100) / 100 = 0.25 of the way across.
    cam->rect = {0.5f, 0, 0.5f, 1};
    EXPECT_NEAR(cam->WorldToScreenPoint({1, 2, 0}).x, 150, 1e-3) << "the viewport's centre";
    EXPECT_NEAR(cam->ScreenToViewportPoint({125, 25, 0}).x, 0.25f, 1e-5);
    cam->rect = {0, 0, 1, 1};
    cam->orthographic = false;
    cam->fieldOfView = 90;
    // With a 90 degree field of view half the height at distance 10 is 10 units. World y 12 is 10
    // above the camera's 2, which is the top edge, pixel 100.
    EXPECT_NEAR(cam->WorldToScreenPoint({1, 12, 0}).y, 100, 1e-2) << "tan(45) at distance 10";
    Ray ray = cam->ScreenPointToRay({100, 50, 0});
    EXPECT_NEAR((ray.direction - Vector3{0, 0, 1}).magnitude(), 0, 1e-5);
    // The ray starts on the near plane, not at the camera's own position.
    EXPECT_NEAR(ray.origin.z, -10 + cam->nearClipPlane, 1e-4);
    // The view is twice as wide as high, so the ray at the right edge leans 2 across for 1
    // forward, about 0.89 once normalised.
    EXPECT_GT(cam->ScreenPointToRay({200, 50, 0}).direction.x, 0.5f);
}

TEST_F(SceneRender, OnlyWhatACameraSeesIsDrawnAndOneTextureIsOneCall) {
    Open(false);
    Camera* cam = MakeCamera();
    auto tex = SolidTexture({255, 0, 0, 255});
    auto sprite = WholeSprite(tex);
    // The grid spans x -5 to 4 and y -3 to 1, well inside the 8 units the camera sees each way, so
    // all fifty count as drawn.
    for (int i = 0; i < 50; ++i) MakeSprite(sprite, {float(i % 10) - 5, float(i / 10) - 3, 0});
    MakeSprite(sprite, {100, 0, 0}, "far right");
    MakeSprite(sprite, {0, 0, -20}, "behind the camera");
    SpriteRenderer* hidden = MakeSprite(sprite, {0, 0, 0}, "inactive");
    hidden->gameObject()->SetActive(false);
    SpriteRenderer* off = MakeSprite(sprite, {0, 0, 0}, "disabled");
    off->set_enabled(false);
    SpriteRenderer* masked = MakeSprite(sprite, {0, 0, 0}, "other layer");
    masked->gameObject()->set_layer(5);
    // Every layer but 5 stays in the mask, which leaves out just the sprite moved to that layer.
    cam->cullingMask = ~(1 << 5);
    // A template's objects sit in a scene that never runs: only copies of them are drawn.
    Scene templates("(templates)", false);
    GameObject::Create("template", &templates)->AddComponent<SpriteRenderer>()->sprite = sprite.get();
    world_.Frames(1);
    const FrameStats& f = SceneRenderer::Instance()->lastFrame();
    EXPECT_EQ(f.drawn, 50);
    // Three fits the far, the behind and the masked sprites. Inactive and disabled ones, and the
    // template's, are not candidates at all and so are not counted as culled.
    EXPECT_EQ(f.culled, 3);
    EXPECT_EQ(f.drawCalls, 1);
    EXPECT_FALSE(masked->isVisible());
    // Two textures interleaved in drawing order break the batch at each change.
    auto other = WholeSprite(SolidTexture({0, 255, 0, 255}));
    // Orders 10 to 13 alternate red, green, red, green above the grid's order. The runs are then
    // grid plus red, green, red, green: four calls.
    for (int i = 0; i < 4; ++i) MakeSprite(i % 2 ? other : sprite, {0, 0, 0})->sortingOrder = 10 + i;
    world_.Frames(1);
    EXPECT_EQ(SceneRenderer::Instance()->lastFrame().drawCalls, 4) << "the first red one joins the run before it";
}

TEST_F(SceneRender, LaterLayersAndOrdersAndNearerSpritesAreInFront) {
    Open(true);
    MakeCamera();
    auto red = WholeSprite(SolidTexture({255, 0, 0, 255}));
    auto green = WholeSprite(SolidTexture({0, 255, 0, 255}));
    auto white = WholeSprite(SolidTexture({255, 255, 255, 255}));
    // The position in this list is the drawing order, so Front is drawn last whatever the order in
    // layer says.
    SortingLayer::layers() = {"Back", "Default", "Front"};
    // Left: distance decides (the nearer, at lower z, in front).
    MakeSprite(red, {-4, 0, -1});
    MakeSprite(green, {-4, 0, 1});
    // Middle: the order in layer beats distance.
    MakeSprite(green, {0, 0, -1})->sortingOrder = 0;
    MakeSprite(red, {0, 0, 1})->sortingOrder = 1;
    // Right: the sorting layer beats the order in layer.
    SpriteRenderer* front = MakeSprite(white, {4, 0, 0});
    front->sortingLayerName = "Front";
    MakeSprite(green, {4, 0, 0})->sortingOrder = 100;
    Image img = Frame();
    // The list is shared by the whole process, so it is put back as soon as the frame is read,
    // before later tests can see it.
    SortingLayer::layers() = {"Default"};
    EXPECT_TRUE(Near(At(img, 16, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 32, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 48, 32), {255, 255, 255, 255}));
    EXPECT_TRUE(Near(At(img, 32, 60), {0, 0, 255, 255})) << "the camera's background";
}

TEST_F(SceneRender, ADamagedPictureShowsMagentaWithOneWarning) {
    Open(true);
    MakeCamera();
    auto tex = SolidTexture({255, 0, 0, 255});
    // A PNG's signature and header chunk take 33 bytes, so 40 keep the header but no picture data.
    tex->encoded.resize(40);
    tex->set_name("broken_icon");
    auto sprite = WholeSprite(tex);
    DebugCapture console;
    MakeSprite(sprite, {0, 0, 0});
    // A second frame is drawn so that a warning repeated on each frame would be counted twice and
    // fail the test.
    Frame();
    Image img = Frame();
    EXPECT_TRUE(Near(At(img, 32, 32), {255, 0, 255, 255}));
    int warnings = 0;
    for (const auto& line : console.Texts()) warnings += line.find("\"broken_icon\" cannot be drawn") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(SceneRender, CamerasDrawInDepthOrderAndIntoRenderTextures) {
    Open(true);
    Camera* back = MakeCamera();
    MakeSprite(WholeSprite(SolidTexture({255, 0, 0, 255})), {0, 0, 0});
    // A second camera over the first, keeping its colours, drawing only layer 8.
    Camera* overlay = MakeCamera(8, {0, 0, -10});
    overlay->depth = 1;
    overlay->clearFlags = static_cast<int>(CameraClearFlags::Depth);
    overlay->cullingMask = 1 << 8;
    back->cullingMask = ~(1 << 8);
    // Four texels at 8 a unit make half a unit, a 2x2 pixel square centred on (48, 48), clear of
    // the red one in the middle.
    SpriteRenderer* top = MakeSprite(WholeSprite(SolidTexture({0, 255, 0, 255}), 8), {4, 4, 0});
    top->gameObject()->set_layer(8);
    Image img = Frame();
    EXPECT_TRUE(Near(At(img, 30, 30), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 48, 48), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(img, 5, 60), {0, 0, 255, 255}));
    // Drawing into a texture leaves the screen to the cameras that draw there.
    auto target = std::make_shared<RenderTexture>(32, 32);
    // The overlay still runs, so two cameras are counted, but its green no longer reaches the
    // screen. The back camera masks layer 8 out, leaving only blue at that spot.
    overlay->targetTexture = target.get();
    img = Frame();
    EXPECT_TRUE(Near(At(img, 48, 48), {0, 0, 255, 255}));
    EXPECT_EQ(SceneRenderer::Instance()->lastFrame().cameras, 2);
}

TEST_F(SceneRender, AScreenshotIsWrittenOnceTheFrameIsDrawn) {
    Open(true);
    MakeCamera();
    MakeSprite(WholeSprite(SolidTexture({255, 255, 0, 255})), {0, 0, 0});
    testing_support::TempDir dir;
    const std::string path = (dir.path() / "shot.png").string();
    // The request is made before the frame runs; the file is read only after that one frame, which
    // must both draw and write it.
    ScreenCapture::CaptureScreenshot(path);
    world_.Frames(1);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image shot;
    ASSERT_TRUE(ImageCodec::Decode(bytes, shot, nullptr));
    EXPECT_EQ(shot.width, 64);
    EXPECT_TRUE(Near(At(shot, 32, 32), {255, 255, 0, 255}));
}

TEST_F(SceneRender, AnArmatureDrawsEachSlotsSpriteAtItsBoneInDrawingOrder) {
    Open(true);
    MakeCamera();
    // Two bones side by side; the arm slot is drawn after (over) the body slot where they meet.
    auto data = ArmatureData::Parse(R"({"name": "figure",
        "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 1}],
        "slots": [{"name": "body", "bone": "root", "sprite": "red"}, {"name": "arm", "bone": "arm", "sprite": "green"},
                  {"name": "lost", "bone": "root", "sprite": "nowhere"}],
        "animations": []})",
                                    nullptr);
    ASSERT_TRUE(data);
    auto red = WholeSprite(SolidTexture({255, 0, 0, 255}, 8, 8));  // 2 x 2 units
    // Slots name their sprites, and the renderer looks them up by these names in its list. The
    // slot asking for "nowhere" finds none.
    red->set_name("red");
    auto green = WholeSprite(SolidTexture({0, 255, 0, 255}, 8, 8));
    green->set_name("green");
    GameObject* go = GameObject::Create("figure");
    go->transform()->set_position({-2, 0, 0});
    go->AddComponent<ArmatureDisplay>()->SetData(data);
    auto* r = go->AddComponent<ArmatureRenderer>();
    r->sprites = {red.get(), green.get()};
    // The root sits at x -2 and the arm bone one unit right of it at -1. At 4 pixels a unit the
    // body covers columns 20 to 28 and the arm 24 to 32, so 26 lies in the overlap and 33 just
    // past both.
    Image img = Frame();
    // Screen: 4 px per unit, centre (32, 32). Body over x -3..-1, arm over x -2..0.
    EXPECT_TRUE(Near(At(img, 20, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 26, 32), {0, 255, 0, 255})) << "the later slot is in front";
    EXPECT_TRUE(Near(At(img, 33, 32), {0, 0, 255, 255}));
    EXPECT_EQ(SceneRenderer::Instance()->lastFrame().drawCalls, 2) << "two textures, the lost slot not drawn";
}
