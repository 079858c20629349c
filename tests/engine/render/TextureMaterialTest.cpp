// Textures, sprites, materials, shaders and blits as scripts use them: pixels written and
// applied, loaded and encoded, read back from the screen; materials shared and instanced;
// shaders by name; full-target copies through the grey and blur shaders. Pixels are read
// from a headless context.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

#include "engine/core/Debug.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaRuntime.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/MaterialProperties.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/ShaderLookup.h"
#include "engine/render/SpriteFactory.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/TexturePixels.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "tests/engine/render/GoldenImage.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/TestWorld.h"

using namespace engine;
using render_test::Near;
using P = TexturePixels;

namespace {

Color32 C32(const Color& c) {
    return Color32::From(c);
}

// Counts the lines that contain the text, not its occurrences: a line holding it twice adds one.
int Count(const DebugCapture& console, const std::string& text) {
    int n = 0;
    for (const auto& line : console.Texts()) n += line.find(text) != std::string::npos;
    return n;
}

// A 16x16 picture: four coloured quadrants (red, green, blue, white) with a black cross.
std::shared_ptr<Texture2D> Quadrants() {
    auto t = P::New(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Row 0 is the bottom one, so red is bottom left, blue bottom right, green top left
            // and white top right. No two quadrants share a colour, so a picture flipped or
            // mirrored on its way shows up.
            Color c = x < 8 ? (y < 8 ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1})
                            : (y < 8 ? Color{0, 0, 1, 1} : Color::white());
            // The cross is two pixels thick, columns and rows 7 and 8, which keeps it in the exact
            // middle of an even-sized picture.
            if (x == 7 || x == 8 || y == 7 || y == 8) c = Color::black();
            P::SetPixel(*t, x, y, c);
        }
    P::Apply(*t);
    t->set_name("quadrants");
    return t;
}

// Unlike the scene tests, every test here starts with a real device on a headless window. World,
// window and assets belong to the fixture, while the scene renderer is a global instance that
// SetUp creates and TearDown destroys.
class TextureMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture also has a method called Screen. Before :: the compiler looks only for types
        // and namespaces, so this still means the engine's Screen.
        Screen::width = Screen::height = 64;
        WindowOptions o;
        o.width = o.height = 64;
        o.mode = WindowMode::Headless;
        std::string error;
        window_ = Window::Open(o, &error);
        ASSERT_TRUE(window_) << error;
        SceneRenderer::Create(CreateGlesDevice(&error));
        world_.engine().SetPresenter([] { SceneRenderer::Instance()->RenderFrame(); });
    }
    void TearDown() override {
        // The presenter is removed before the renderer it calls, the renderer before the window
        // its context comes from, and the assets stay alive until nothing can draw them.
        world_.engine().SetPresenter(nullptr);
        SceneRenderer::Destroy();
        window_.reset();
        assets_.clear();
    }
    // The fixture takes shared ownership and hands back a plain pointer that stays valid until
    // TearDown. A null pointer passes through as null, so callers can still assert on the result.
    template <class T>
    T* Keep(std::shared_ptr<T> p) {
        assets_.push_back(p);
        return p.get();
    }
    // An orthographic camera showing 16x16 world units over the 64x64 screen, blue behind.
    void MakeCamera() {
        GameObject* go = GameObject::Create("Main Camera");
        go->transform()->set_position({0, 0, -10});
        auto* cam = go->AddComponent<Camera>();
        cam->orthographic = true;
        // Sixteen units over 64 pixels make 4 pixels a unit, with the world's origin at pixel (32,
        // 32).
        cam->orthographicSize = 8;
        cam->clearFlags = static_cast<int>(CameraClearFlags::SolidColor);
        cam->backgroundColor = {0, 0, 1, 1};
    }
    // A sprite over the whole texture, one pixel a unit: a 4x4 texture covers 16x16 screen pixels.
    SpriteRenderer* Show(Texture2D* t, Vector3 at, float ppu = 1) {
        // The sprite is kept by the fixture, because the renderer is given only a plain pointer to
        // it. The pivot in the middle centres the picture on the given position.
        Sprite* s =
            Keep(SpriteFactory::Create(t, {0, 0, float(t->width), float(t->height)}, {0.5f, 0.5f}, ppu));
        GameObject* go = GameObject::Create("sprite");
        go->transform()->set_position(at);
        auto* r = go->AddComponent<SpriteRenderer>();
        r->sprite = s;
        return r;
    }
    Image Frame() {
        world_.Frames(1);
        return Screen();
    }
    // Reads what is on the screen now without running a frame. Tests that blit to the screen need
    // this, because Frame would present again before reading.
    static Image Screen() {
        Image img;
        EXPECT_TRUE(SceneRenderer::Instance()->ReadScreen(img));
        return img;
    }
    static Color32 At(const Image& img, int x, int y) { return render_test::PixelAt(img, x, y); }

    testing_support::TestWorld world_;
    std::unique_ptr<Window> window_;
    std::vector<std::shared_ptr<Object>> assets_;
};

}  // namespace

TEST_F(TextureMaterial, WrittenPixelsAreDrawnOnceAppliedAndEveryChangeIsUploadedAgain) {
    MakeCamera();
    struct Case {
        int format;
        Color written;
        Color32 drawn;
    } cases[] = {
        {P::kRGBA32, {1, 0, 0, 1}, {255, 0, 0, 255}},
        {P::kRGBA32, {0, 1, 0, 0}, {0, 0, 255, 255}},  // transparent: the background shows
        {P::kRGB24, {0, 1, 0, 0}, {0, 255, 0, 255}},   // no alpha: drawn opaque
    };
    // For each case the texture goes through write, apply, draw, then a write without apply, so
    // that both the upload and its absence are seen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Texture2D* t = Keep(P::New(4, 4, c.format, false));
        ASSERT_TRUE(t);
        ASSERT_TRUE(P::SetPixels(*t, std::vector<Color>(16, c.written)));
        P::Apply(*t);
        SpriteRenderer* r = Show(t, {0, 0, 0});
        EXPECT_TRUE(Near(At(Frame(), 32, 32), c.drawn));
        // Written but not applied: the frame still shows what was applied.
        P::SetPixels(*t, std::vector<Color>(16, Color{1, 1, 0, 1}));
        EXPECT_TRUE(Near(At(Frame(), 32, 32), c.drawn));
        P::Apply(*t);
        EXPECT_TRUE(Near(At(Frame(), 32, 32), {255, 255, 0, 255}));
        // One pixel: the bottom-left quarter of the sprite's 16x16 screen pixels.
        P::SetPixel(*t, 0, 0, {1, 0, 1, 1});
        P::Apply(*t);
        const Image img = Frame();
        EXPECT_TRUE(Near(At(img, 25, 25), {255, 0, 255, 255}));
        EXPECT_TRUE(Near(At(img, 38, 38), {255, 255, 0, 255}));
        // All cases draw at the same place. Left active, the red sprite of the first case could
        // show through the transparent one of the second, where the background is expected.
        r->gameObject()->SetActive(false);
    }
}

TEST_F(TextureMaterial, ReadsClampOrWrapAndWritesOutsideAreRefused) {
    Texture2D* t = Keep(P::New(2, 2));
    P::SetPixels(*t, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}});  // bottom row first
    struct Read {
        int wrap, x, y;
        Color want;
    } reads[] = {
        {1, 0, 0, {1, 0, 0, 1}}, {1, 1, 1, {1, 1, 1, 1}},  {1, 5, -3, {0, 1, 0, 1}},
        {0, 2, 0, {1, 0, 0, 1}}, {0, -1, 1, {1, 1, 1, 1}}, {0, 3, 3, {1, 1, 1, 1}},
    };
    for (const Read& r : reads) {
        t->wrapMode = r.wrap;
        EXPECT_EQ(P::GetPixel(*t, r.x, r.y), r.want) << r.wrap << " " << r.x << "," << r.y;
    }
    DebugCapture console;
    const std::vector<uint8_t> before = t->pixels;
    // Four ways to be refused on a 2x2 texture: a column past the edge, three colours for four
    // pixels, a block from column 1 that ends at 3, and a read from row 1 that ends at 3. Each
    // must log a line, and none may write a part of its pixels before giving up.
    EXPECT_FALSE(P::SetPixel(*t, 2, 0, Color::black()));
    EXPECT_FALSE(P::SetPixels(*t, std::vector<Color>(3, Color::black())));
    EXPECT_FALSE(P::SetPixels(*t, 1, 1, 2, 1, std::vector<Color>(2, Color::black())));
    EXPECT_TRUE(P::GetPixels(*t, 0, 1, 2, 2).empty());
    EXPECT_EQ(t->pixels, before);
    EXPECT_EQ(Count(console, "refused"), 4);
    // The same read one row shorter fits, and returns the top row from left to right.
    EXPECT_EQ(P::GetPixels(*t, 0, 1, 2, 1), (std::vector<Color>{{0, 0, 1, 1}, {1, 1, 1, 1}}));
    // A zero side and one past the codec's limit both give null instead of a texture.
    EXPECT_FALSE(P::New(0, 4));
    EXPECT_FALSE(P::New(4, ImageCodec::kMaxSide + 1));
}

TEST_F(TextureMaterial, PicturesLoadAndEncodeAndDamagedBytesLeaveTheTextureAsItWas) {
    std::shared_ptr<Texture2D> source = Quadrants();
    const std::string png = P::EncodeToPNG(*source);
    const std::string jpg = P::EncodeToJPG(*source, 95);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());
    struct Case {
        const char* name;
        // PNG is lossless, so its pixels must match exactly. JPEG blurs colours near hard edges
        // such as the black cross, hence the wide tolerance of 40.
        std::string bytes;
        bool loads;
        int tolerance;
    } cases[] = {
        {"png", png, true, 0},
        {"jpg", jpg, true, 40},
        {"cut png", png.substr(0, png.size() / 2), false, 0},
        {"not a picture", "hello", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 3x5 size differs from the picture's 16x16, so a load that changed only the size, or
        // a failed one that had already resized the texture, would be noticed.
        Texture2D* t = Keep(P::New(3, 5));
        P::SetPixel(*t, 1, 1, {1, 1, 0, 1});
        const std::vector<uint8_t> before = t->pixels;
        const uint32_t version = t->version;
        EXPECT_EQ(P::LoadImage(*t, c.bytes), c.loads);
        if (!c.loads) {
            EXPECT_EQ(t->width, 3);
            EXPECT_EQ(t->height, 5);
            EXPECT_EQ(t->pixels, before);
            // The version has to stand still along with the pixels: a failed load must not look
            // like a change.
            EXPECT_EQ(t->version, version);
            continue;
        }
        EXPECT_EQ(t->width, 16);
        EXPECT_EQ(t->height, 16);
        EXPECT_GT(t->version, version);
        // The points take one from each quadrant and one more in the blue, all off the cross. Only
        // the first pair spells out its type; the bare braces after it take the same one.
        for (auto [x, y] : {std::pair{2, 2}, {13, 2}, {2, 13}, {13, 13}, {11, 5}})
            EXPECT_TRUE(Near(C32(P::GetPixel(*t, x, y)), C32(P::GetPixel(*source, x, y)), c.tolerance))
                << x << "," << y;
    }
    // A picture from a bundle keeps its encoded bytes and decodes when read.
    auto bundled = std::make_shared<Texture2D>();
    bundled->width = bundled->height = 16;
    // Only the encoded bytes and the size are set, as for a picture not decoded yet. Reading a
    // pixel must then decode by itself and leave those bytes in place.
    bundled->encoded.assign(png.begin(), png.end());
    EXPECT_TRUE(bundled->pixels.empty());
    EXPECT_EQ(P::GetPixel(*bundled, 13, 2), (Color{0, 0, 1, 1}));
    EXPECT_EQ(bundled->encoded.size(), png.size());
}

TEST_F(TextureMaterial, ReadPixelsCopiesTheDrawnScreenAndLeavesOutWhatIsOffIt) {
    MakeCamera();
    // Red left of the middle, green right of it.
    Texture2D* red = Keep(P::New(4, 4));
    Texture2D* green = Keep(P::New(4, 4));
    P::SetPixels(*red, std::vector<Color>(16, Color{1, 0, 0, 1}));
    P::SetPixels(*green, std::vector<Color>(16, Color{0, 1, 0, 1}));
    P::Apply(*red), P::Apply(*green);
    // Each sprite is four units wide, so red covers columns 16 to 32 and green 32 to 48.
    Show(red, {-2, 0, 0});
    Show(green, {2, 0, 0});
    // The frame has to be drawn first, since ReadPixels copies what is on the screen.
    Frame();
    Texture2D* shot = Keep(P::New(16, 16, P::kRGB24, false));
    // The square starts at screen pixel (24, 24), so its column 2 is screen column 26, in the red,
    // and column 13 is 37, in the green.
    ASSERT_TRUE(P::ReadPixels(*shot, {24, 24, 16, 16}, 0, 0));
    EXPECT_TRUE(Near(C32(P::GetPixel(*shot, 2, 8)), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(C32(P::GetPixel(*shot, 13, 8)), {0, 255, 0, 255}));
    // Partly off the screen: only the part on it lands, where it belongs.
    DebugCapture console;
    Texture2D* edge = Keep(P::New(8, 8));
    // Columns 60 to 68 are asked for but the screen ends at 64. Texture columns 0 to 3 get the
    // blue background, and 4 to 7 keep the empty pixels they were made with.
    ASSERT_TRUE(P::ReadPixels(*edge, {60, 0, 8, 8}, 0, 0));
    EXPECT_TRUE(Near(C32(P::GetPixel(*edge, 1, 1)), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(C32(P::GetPixel(*edge, 6, 1)), {0, 0, 0, 0}));
    EXPECT_EQ(Count(console, "left out"), 1);
    // The snapshot, applied, draws like any texture.
    P::Apply(*shot);
    for (auto* r : Renderer::all()) r->gameObject()->SetActive(false);
    // Sixteen pixels at 4 a unit make 4 units, or 16 screen pixels: the snapshot is drawn at the
    // size and place it was copied from. The old sprites are hidden first so that they cannot pass
    // for it.
    Show(shot, {0, 0, 0}, 4);
    const Image img = Frame();
    EXPECT_TRUE(Near(At(img, 26, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 37, 32), {0, 255, 0, 255}));
}

TEST_F(TextureMaterial, BlitsThroughTheGreyAndBlurShaders) {
    std::shared_ptr<Texture2D> source = Quadrants();
    auto grey = MaterialProperties::New("UI/Gray");
    auto blur = MaterialProperties::New("Custom/ScreenBlur");
    auto target = std::make_shared<RenderTexture>(16, 16);
    struct Case {
        const char* golden;
        Material* material;
        float offset;
    } cases[] = {
        {"blit_copy", nullptr, 0},
        {"blit_gray", grey.get(), 0},
        {"blit_blur", blur.get(), 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // The offset belongs to the blur material alone; the null material and the grey one are
        // blitted as they are.
        if (c.material == blur.get()) MaterialProperties::SetFloat(*blur, "_BlurOffset", c.offset);
        ASSERT_TRUE(Graphics::Blit(source.get(), target.get(), c.material));
        // A null target means the screen. The 16x16 result is stretched over 64x64, so each of its
        // texels becomes 4x4 pixels.
        ASSERT_TRUE(Graphics::Blit(target.get(), nullptr));
        const Image img = Screen();
        EXPECT_TRUE(render_test::MatchesGolden(img, c.golden));
        if (c.material == grey.get()) {
            // Red's grey is 0.299 of full.
            EXPECT_TRUE(Near(At(img, 8, 8), {76, 76, 76, 255}));
        }
    }
    // The screen blur's down-sample to a quarter, from a pooled texture, and back.
    RenderTexture* quarter = RenderTexture::GetTemporary(4, 4);
    // The four taps each carry an offset of one step along both axes, in differing directions, and
    // go to a target a quarter as wide and high as the source.
    ASSERT_TRUE(
        Graphics::BlitMultiTap(source.get(), quarter, blur.get(), {{1, 1}, {-1, 1}, {1, 1}, {1, -1}}));
    // The loop above left this at 1.5, so reading 1 shows that the multi-tap blit writes the
    // offset into the material it is given.
    EXPECT_FLOAT_EQ(MaterialProperties::GetFloat(*blur, "_BlurOffset"), 1);
    ASSERT_TRUE(Graphics::Blit(quarter, nullptr));
    // The pooled texture is handed back only after the blit that reads from it.
    RenderTexture::ReleaseTemporary(quarter);
    const Image small = Screen();
    // Each of the four texels a side covers 16 screen pixels, so these points lie in the corner
    // texels, which are taken from the quadrants' outer parts, away from the cross.
    for (auto [x, y, want] : {std::tuple{4, 4, Color32{255, 0, 0, 255}},
                              {4, 60, {0, 255, 0, 255}},
                              {60, 4, {0, 0, 255, 255}},
                              {60, 60, {255, 255, 255, 255}}})
        EXPECT_TRUE(Near(At(small, x, y), want)) << x << "," << y;
    DebugCapture console;
    // A texture cannot be both source and target of one blit, and a material is no picture to copy
    // from. Both calls must return false and log a refusal.
    EXPECT_FALSE(Graphics::Blit(target.get(), target.get()));
    EXPECT_FALSE(Graphics::Blit(grey.get(), nullptr));
    EXPECT_EQ(Count(console, "Graphics.Blit refused"), 2);
}

TEST_F(TextureMaterial, MaterialChangesShowAndAnInstanceChangesOneRendererOnly) {
    MakeCamera();
    Texture2D* white = Keep(P::New(4, 4));
    // White texels multiplied by the material's colour give that colour, so the tint can be read
    // straight off the screen.
    P::SetPixels(*white, std::vector<Color>(16, Color::white()));
    P::Apply(*white);
    Material* shared = Keep(MaterialProperties::New("Sprites/Default"));
    MaterialProperties::SetColor(*shared, MaterialProperties::kColor, {0, 1, 0, 1});
    SpriteRenderer* left = Show(white, {-4, 0, 0});
    SpriteRenderer* right = Show(white, {4, 0, 0});
    left->set_sharedMaterial(shared);
    right->set_sharedMaterial(shared);
    Image img = Frame();
    EXPECT_TRUE(Near(At(img, 16, 32), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(img, 48, 32), {0, 255, 0, 255}));

    // The left one's own copy: red there, the shared green on the right.
    Material* own = left->material();
    EXPECT_NE(own, shared);
    EXPECT_EQ(left->sharedMaterial(), own);
    EXPECT_EQ(left->material(), own);
    MaterialProperties::SetColor(*own, MaterialProperties::kColor, {1, 0, 0, 1});
    img = Frame();
    EXPECT_TRUE(Near(At(img, 16, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 48, 32), {0, 255, 0, 255}));
    // The shared one changing no longer reaches the copy.
    MaterialProperties::SetColor(*shared, MaterialProperties::kColor, {1, 1, 0, 1});
    // Changing the shader by name on the live material must take effect on the next frame, not
    // only on new materials.
    shared->shader = "UI/Gray";
    img = Frame();
    EXPECT_TRUE(Near(At(img, 16, 32), {255, 0, 0, 255}));
    // Yellow has full red and green, so its grey is 0.886 * 255 = 225.9, which becomes 226. The
    // half added before the cast rounds instead of cutting off.
    const uint8_t g = static_cast<uint8_t>((0.299f + 0.587f) * 255 + 0.5f);
    EXPECT_TRUE(Near(At(img, 48, 32), {g, g, g, 255}));
    // Giving the shared material back drops the copy.
    left->set_sharedMaterial(shared);
    img = Frame();
    EXPECT_TRUE(Near(At(img, 16, 32), {g, g, g, 255}));

    // Values never set read as the shader's defaults; inputs are known by name.
    Material* blur = Keep(MaterialProperties::New("Custom/ScreenBlur"));
    EXPECT_FLOAT_EQ(MaterialProperties::GetFloat(*blur, "_BlurOffset"), 1);
    EXPECT_EQ(MaterialProperties::GetColor(*blur, "_Color"), Color::white());
    EXPECT_TRUE(MaterialProperties::HasProperty(*blur, "_MainTex_TexelSize"));
    EXPECT_TRUE(MaterialProperties::HasProperty(*blur, "_MainTex"));
    EXPECT_FALSE(MaterialProperties::HasProperty(*blur, "_node_9766"));
    MaterialProperties::SetVector(*blur, "_Extra", {1, 2, 3, 4});
    // Setting a value makes its name known to this material even though the shader has no such
    // input.
    EXPECT_TRUE(MaterialProperties::HasProperty(*blur, "_Extra"));
    EXPECT_EQ(MaterialProperties::GetVector(*blur, "_Extra"), (Vector4{1, 2, 3, 4}));
    auto copy = MaterialProperties::Copy(*blur);
    // A change to the copy must not reach the material it came from, while the shader's name comes
    // along with it.
    MaterialProperties::SetFloat(*copy, "_BlurOffset", 3);
    EXPECT_FLOAT_EQ(MaterialProperties::GetFloat(*blur, "_BlurOffset"), 1);
    EXPECT_EQ(copy->shader, "Custom/ScreenBlur");
}

TEST_F(TextureMaterial, ShadersAreFoundByNameAndABrokenOneDrawsTheFallbackWithOneWarning) {
    // Capture starts before the first lookup, so the count at the end covers the support check as
    // well as the drawing.
    DebugCapture console;
    SceneRenderer::Instance()->shaders().Add(
        {"Game/Broken", "", "this is not a shader", BlendMode::Alpha, {}});
    struct Case {
        const char* name;
        bool found, supported;
    } cases[] = {
        {"Sprites/Default", true, true}, {"Custom/ScreenBlur", true, true}, {"UI/Gray", true, true},
        {"Game/Broken", true, false},    {"No/Such Shader", false, false},
    };
    for (const Case& c : cases) {
        Shader* s = ShaderLookup::Find(c.name);
        EXPECT_EQ(s != nullptr, c.found) << c.name;
        if (s) {
            EXPECT_EQ(s->name(), c.name);
            EXPECT_EQ(ShaderLookup::IsSupported(*s), c.supported) << c.name;
            // A second lookup must return the same object, so scripts can compare shaders.
            EXPECT_EQ(ShaderLookup::Find(c.name), s);
        }
    }
    // Looking for a missing shader is not an error: the null result is the answer, and nothing is
    // logged.
    EXPECT_EQ(Count(console, "No/Such Shader"), 0);
    MakeCamera();
    Texture2D* white = Keep(P::New(4, 4));
    P::SetPixels(*white, std::vector<Color>(16, Color::white()));
    P::Apply(*white);
    Show(white, {0, 0, 0})->set_sharedMaterial(Keep(MaterialProperties::New("Game/Broken")));
    // Two frames are drawn with the broken shader. Both use the magenta fallback, yet the warning
    // must have come only once in the whole test.
    Frame();
    EXPECT_TRUE(Near(At(Frame(), 32, 32), {255, 0, 255, 255}));
    EXPECT_EQ(Count(console, "\"Game/Broken\" does not build"), 1);
}

TEST_F(TextureMaterial, SpritesAreMadeOnlyInsideTheirTexture) {
    Texture2D* t = Keep(P::New(32, 16));
    struct Case {
        Rect rect;
        // The texture is 32x16 and a rectangle may touch its edge but not cross it: 30 + 4 = 34 is
        // too wide and 10 + 7 = 17 too high. A negative start and a zero width are refused too.
        bool made;
    } cases[] = {
        {{0, 0, 32, 16}, true}, {{8, 4, 8, 8}, true},  {{30, 0, 4, 4}, false},
        {{-1, 0, 4, 4}, false}, {{0, 0, 0, 4}, false}, {{0, 10, 4, 7}, false},
    };
    DebugCapture console;
    int refused = 0;
    for (const Case& c : cases) {
        auto s = SpriteFactory::Create(t, c.rect, {0, 0});
        EXPECT_EQ(s != nullptr, c.made)
            << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
        // Counting the refusals from the table keeps the expected number of log lines right when
        // cases are added.
        refused += !c.made;
        if (s) {
            EXPECT_EQ(s->rect, c.rect);
            EXPECT_EQ(s->pivot, (Vector2{0, 0}));
            EXPECT_FLOAT_EQ(s->pixelsPerUnit, 100);
        }
    }
    EXPECT_EQ(Count(console, "Sprite.Create refused"), refused);
    EXPECT_FALSE(SpriteFactory::Create(nullptr, {0, 0, 1, 1}, {0.5f, 0.5f}));
}

TEST_F(TextureMaterial, AScriptSnapshotsTheScreenAndBlursIt) {
    MakeCamera();
    Texture2D* red = Keep(P::New(4, 4));
    P::SetPixels(*red, std::vector<Color>(16, Color{1, 0, 0, 1}));
    P::Apply(*red);
    Show(red, {0, 0, 0});
    // The script copies the screen, so something has to be drawn before it runs.
    Frame();
    std::ifstream in(std::string(CLIENT_SOURCE_DIR) + "/tests/engine/render/scripts/screen_snapshot.lua");
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so this catches a wrong path before
    // the script is run.
    ASSERT_FALSE(code.empty());
    lua::LuaRuntime rt;
    std::vector<std::string> errors;
    // Set before the bindings and the script, so that a failed run can print the last error.
    rt.SetErrorSink([&](const std::string& m) { errors.push_back(m); });
    lua::OpenBindings(rt);
    ASSERT_TRUE(rt.DoString(code, "@screen_snapshot.lua")) << (errors.empty() ? "" : errors.back());
    // The last blit went to the screen: the red square, blurred at its edges, blue around it.
    const Image img = Screen();
    EXPECT_TRUE(Near(At(img, 32, 32), {255, 0, 0, 255}, 8));
    EXPECT_TRUE(Near(At(img, 4, 4), {0, 0, 255, 255}, 8));
    // The square covers columns 24 to 40, so column 24 is right on its left edge, where the blur
    // must have mixed in both red and blue.
    const Color32 edge = At(img, 24, 32);
    EXPECT_GT(edge.r, 20);
    EXPECT_GT(edge.b, 20);
}

TEST_F(TextureMaterial, ShaderAssetsDrawOnceNamedAndBrokenOnesAreWarnedAboutOnce) {
    // Goes through the asset decoder as loaded files do. The result is null when decoding fails,
    // and also if it yields some other kind of asset.
    auto decode = [](const std::string& name, const std::string& doc, std::string* error) {
        AssetSource source;
        source.name = name;
        source.bytes.assign(doc.begin(), doc.end());
        return std::dynamic_pointer_cast<Shader>(DecodeAsset(AssetType::Shader, std::move(source), error));
    };
    const std::string tint = R"({"name": "Game/Tint", "blend": "opaque", "fragment":
        "#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nuniform float _Gain;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(_Color.rgb * _Gain, 1.0); }\n",
        "defaults": {"_Color": [1, 0, 0, 1], "_Gain": 1}})";
    // Blend and defaults may be left out. The source is not GLSL that compiles, but decoding only
    // reads the document, so the failure comes later, when the shader is built.
    const std::string broken = R"({"name": "Game/Broken Asset", "fragment": "void main() { nonsense }"})";
    struct Bad {
        const char* doc;
        const char* reason;
    } bad[] = {
        {R"({"fragment": "x"})", "no \"name\""},
        {R"({"name": "A", "fragment": "x", "blend": "glow"})", "\"glow\""},
        {R"({"name": "A", "fragment": "x", "defaults": {"_K": "big"}})", "\"_K\""},
        {R"({"name": "A"})", "no \"fragment\""},
        {R"({"name": 3, "fragment": "x"})", "\"name\" is not a string"},
        {"not json", "shader"},
    };
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(decode("bad", b.doc, &error)) << b.doc;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
    std::string error;
    Shader* tintAsset = Keep(decode("tint", tint, &error));
    ASSERT_TRUE(tintAsset) << error;
    EXPECT_EQ(tintAsset->name(), "Game/Tint");
    // The broken shader must decode without complaint; its fault is expected only from the drawing
    // below.
    ASSERT_TRUE(Keep(decode("broken", broken, &error))) << error;

    MakeCamera();
    Texture2D* white = Keep(P::New(4, 4));
    P::SetPixels(*white, std::vector<Color>(16, Color::white()));
    P::Apply(*white);
    // The material refers to the shader only by name. Nothing is added to the library by hand
    // here, so the decoded asset has to be found through that name.
    Material* tinted = Keep(MaterialProperties::New("Game/Tint"));
    Show(white, {-4, 0, 0})->set_sharedMaterial(tinted);
    Show(white, {4, 0, 0})->set_sharedMaterial(Keep(MaterialProperties::New("Game/Broken Asset")));
    EXPECT_TRUE(MaterialProperties::HasProperty(*tinted, "_Gain"));
    // Begins before the first draw and lasts over both frames, so a warning given once a frame
    // would count as two.
    DebugCapture console;
    Image img = Frame();
    // No colour was set on the material, so this red comes from the asset's own defaults.
    EXPECT_TRUE(Near(At(img, 16, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(img, 48, 32), {255, 0, 255, 255}));
    MaterialProperties::SetColor(*tinted, "_Color", {0, 1, 0, 1});
    MaterialProperties::SetFloat(*tinted, "_Gain", 0.5f);
    img = Frame();
    // Green at a gain of 0.5 is 127.5, which may land on 127 or 128; the tolerance of 3 covers
    // either.
    EXPECT_TRUE(Near(At(img, 16, 32), {0, 128, 0, 255}, 3));
    EXPECT_EQ(Count(console, "\"Game/Broken Asset\" does not build"), 1);
    Shader* found = ShaderLookup::Find("Game/Tint");
    ASSERT_TRUE(found);
    EXPECT_TRUE(ShaderLookup::IsSupported(*found));
    EXPECT_FALSE(ShaderLookup::IsSupported(*ShaderLookup::Find("Game/Broken Asset")));
}
