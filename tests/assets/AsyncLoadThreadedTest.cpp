// Asynchronous loads: bundles and assets are read on the asset reader thread and completed
// on the main thread in later frames (the simulated clock settles the reads each frame).
#include <gtest/gtest.h>

#include "tests/support/AssetWorld.h"

using asset_testing::AssetWorld;
using asset_testing::Template;
using RM = game::ResourceManager;

namespace {
// Builds the bundles and, on purpose, some broken entries: "ui/gone" is in the manifest but has no
// bundle, "Missing" names an asset that ui/shop lacks, and "nowhere" is in no manifest entry. The
// bundles a and b depend on each other.
void Package(AssetWorld& w) {
    w.Bundle("common", {{"Base.prefab", Template("Base")}});
    w.Bundle("ui/shop",
             {{"A.prefab", Template("A")}, {"B.prefab", Template("B")}, {"C.prefab", Template("C")}});
    w.Bundle("ui/bag", {{"Bag.prefab", Template("Bag")}});
    w.Bundle("a", {{"A.prefab", Template("CycleA")}});
    w.Bundle("b", {{"B.prefab", Template("CycleB")}});
    w.Manifest({"common", "ui/shop", "ui/bag", "a", "b", "ui/gone"},
               {{"ui/shop", {"common"}}, {"a", {"b"}}, {"b", {"a"}}});
    // Each row gives the requested key, the bundle and the asset in it. "bag" and "gone" are
    // written short and resolve to ui/bag and ui/gone.
    w.Map("resmap_prefab.txt", {{"A", "ui/shop", "A"},
                                {"B", "ui/shop", "B"},
                                {"C", "ui/shop", "C"},
                                {"Missing", "ui/shop", "Missing"},
                                {"Bag", "bag", "Bag"},
                                {"CycleA", "a", "A"},
                                {"Gone", "gone", "Gone"},
                                {"Stray", "nowhere", "Stray"}});
}

// Collects the names in the order the callbacks arrive, with "(none)" for a null asset. The
// callbacks hold a pointer to this object, so it must outlive the frames that may call them.
struct Heard {
    std::vector<std::string> names;
    RM::AssetCallback Note() {
        return [this](engine::Object* o) { names.push_back(o ? o->name() : "(none)"); };
    }
};

// Every test but the unsettled one starts from the package above, its manifest read.
class AsyncLoadThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        Package(w);
        ASSERT_TRUE(w.Ready());
    }
    AssetWorld w;
};
}  // namespace

TEST_F(AsyncLoadThreaded, ThreeRequestsForAClosedBundleOpenItOnceAndCallBackInOrder) {
    w.NewLines();
    Heard heard;
    w.Host()->LoadPrefabAsyn("B", heard.Note());
    w.Host()->LoadPrefabAsyn("A", heard.Note());
    w.Host()->LoadPrefabAsyn("Missing", heard.Note());
    w.Host()->LoadPrefabAsyn("C", heard.Note());
    // All four requests wait in one list for the bundle; the asset that does not exist is found
    // out only when its turn comes.
    EXPECT_EQ(RM::PendingRequests("ui/shop"), 4u);
    EXPECT_TRUE(heard.names.empty()) << "nothing arrives in the calling frame";
    // The bundle is not open yet and has requests waiting, so the unload is refused.
    EXPECT_FALSE(RM::UnloadAssetBundle("ui/shop"));
    for (int i = 0; i < 10 && heard.names.size() < 4; ++i) w.world.Frames(1);
    // A missing asset still gets its callback, with null and in its place, so the requests behind
    // it are neither lost nor moved forward.
    EXPECT_EQ(heard.names, (std::vector<std::string>{"B", "A", "(none)", "C"}));
    EXPECT_EQ(RM::PendingRequests("ui/shop"), 0u);
    EXPECT_TRUE(w.NewLines().empty()) << "an asynchronous open writes no line";
    // Opened at 1, taken again after the open (+1), and +1 for each of the four loads.
    EXPECT_EQ(w.Count("ui/shop"), 6);
    // The dependency is counted once for the opening of ui/shop, not once for each asset loaded
    // from it.
    EXPECT_EQ(w.Count("common"), 1);
    EXPECT_EQ(RM::Dependencies().at("ui/shop"), (std::vector<std::string>{"common"}));
    EXPECT_EQ(RM::LoadPrefab("A")->name(), "A") << "the same template serves synchronous loads";
}

TEST_F(AsyncLoadThreaded, RequestsAppendedWhileLoadingAreServedByTheSameRoutine) {
    Heard heard;
    // The callback adds to the list that is being served at that moment, so the routine has to
    // cope with the list growing under it.
    w.Host()->LoadPrefabAsyn("A", [&](engine::Object* o) {
        heard.names.push_back(o->name());
        w.Host()->LoadPrefabAsyn("C", heard.Note());
    });
    w.Host()->LoadPrefabAsyn("Bag", heard.Note());
    for (int i = 0; i < 12; ++i) w.world.Frames(1);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"Bag", "A", "C"}))
        << "bundles load side by side (ui/shop opens its dependency first); a request made in a "
           "callback joins the running list";
}

TEST_F(AsyncLoadThreaded, FailuresWriteTheirLinesAndCallNothing) {
    w.NewLines();
    Heard heard;
    w.Host()->LoadPrefabAsyn("Nope", heard.Note());
    w.Host()->LoadPrefabAsyn("Stray", heard.Note());
    w.Host()->LoadPrefabAsyn("Gone", heard.Note());
    w.Host()->LoadSpriteAsyn("Nope", heard.Note());
    for (int i = 0; i < 8; ++i) w.world.Frames(1);
    EXPECT_TRUE(heard.names.empty());
    // The first three lines are written by the calls themselves. Gone is requested before the
    // sprite but logs after it, because its failure shows only when the open is tried in a later
    // frame.
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{
                                "<LoadPrefabAsyn> Nope is not found",
                                "GetRealAssetPath Error:nowhere",
                                "<LoadSpriteAsyn> Nope is not found",
                                "<OnLoadAssetBundle null> ui/gone ",
                                "<OnLoadAsset IEnumerator> ui/gone ",
                            }));
    EXPECT_EQ(RM::PendingRequests("ui/gone"), 0u);
}

TEST_F(AsyncLoadThreaded, ADependencyCycleOpensBothBundlesOnce) {
    Heard heard;
    // Opening a needs b, which needs a again. The load has to notice that a is already on its way,
    // or neither would ever finish.
    w.Host()->LoadPrefabAsyn("CycleA", heard.Note());
    for (int i = 0; i < 10 && heard.names.empty(); ++i) w.world.Frames(1);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"CycleA"}));
    EXPECT_TRUE(w.IsOpen("a"));
    EXPECT_EQ(w.Count("b"), 1);
}

TEST_F(AsyncLoadThreaded, AReloadInTheSameFrameLeavesOnlyTheNewRequestsCallback) {
    Heard heard;
    w.Host()->LoadPrefabAsyn("A", [&](engine::Object*) { heard.names.push_back("first"); });
    bool ready = false;
    // The reload comes before any frame has run, so it drops the first request unserved. The
    // request made after it has to survive and wait until the manifest has been read again.
    w.Host()->ReloadInitialize([&] { ready = true; });
    w.Host()->LoadPrefabAsyn(
        "A", [&](engine::Object* o) { heard.names.push_back(o ? "second " + o->name() : "none"); });
    for (int i = 0; i < 12; ++i) w.world.Frames(1);
    EXPECT_TRUE(ready);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"second A"}));
    EXPECT_FALSE(w.Logged("Exception"));
}

TEST_F(AsyncLoadThreaded, AnImmediateUnloadDropsThePendingRequests) {
    // The bundle is opened synchronously first, so the request below waits only for its asset.
    ASSERT_NE(RM::LoadAssetBundle("ui/bag"), nullptr);
    Heard heard;
    w.Host()->LoadPrefabAsyn("Bag", heard.Note());
    // Unlike UnloadAssetBundle, this form does not hold back for pending requests; it discards
    // them and their callbacks never run.
    EXPECT_TRUE(RM::UnloadAssetBundleImmediately("ui/bag"));
    for (int i = 0; i < 6; ++i) w.world.Frames(1);
    EXPECT_TRUE(heard.names.empty());
    w.Host()->LoadPrefabAsyn("Bag", heard.Note());
    for (int i = 0; i < 6; ++i) w.world.Frames(1);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"Bag"})) << "the bundle opens again for a new request";
}

TEST(AsyncLoadUnsettledThreaded, RacingTheFramesStillServesEveryRequestInOrder) {
    AssetWorld w;
    // Without settling, reads finish whenever the reader thread gets to them.
    w.world.engine().SetSettleAssetReads(false);
    Package(w);
    // The frames no longer wait for the reader thread, so the number needed is unknown. The limit
    // is high and only stops a hanging test.
    ASSERT_TRUE(w.Ready(100000));
    Heard heard;
    for (const char* key : {"C", "B", "A"}) w.Host()->LoadPrefabAsyn(key, heard.Note());
    w.Host()->LoadPrefabAsyn("Bag", heard.Note());
    for (int i = 0; i < 100000 && heard.names.size() < 4; ++i) w.world.Frames(1);
    ASSERT_EQ(heard.names.size(), 4u);
    // Order is promised within one bundle only. Bag comes from another bundle and may arrive
    // anywhere between the others, so it is taken out before the comparison.
    std::vector<std::string> shop;
    for (const auto& n : heard.names)
        if (n != "Bag") shop.push_back(n);
    EXPECT_EQ(shop, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(AsyncLoadThreaded, ABundleWithPendingLoadsStaysOpenWhenItsLastReferenceGoes) {
    ASSERT_NE(RM::LoadAssetBundle("ui/bag"), nullptr);
    Heard heard;
    w.Host()->LoadPrefabAsyn("Bag", heard.Note());
    // One reference comes from the synchronous open and one from the load routine. The two unloads
    // below bring the count from 2 to 0.
    EXPECT_EQ(w.Count("ui/bag"), 2) << "the load routine took the open bundle at once";
    EXPECT_TRUE(RM::UnloadAssetBundle("ui/bag"));
    w.NewLines();
    // The count reaches 0 here, but the pending load keeps the bundle open, so the call logs its
    // line and returns false.
    EXPECT_FALSE(RM::UnloadAssetBundle("ui/bag"));
    EXPECT_EQ(w.NewLines(), (std::vector<std::string>{"UnloadAssetBundle:ui/bag"}));
    EXPECT_TRUE(w.IsOpen("ui/bag"));
    EXPECT_EQ(w.Count("ui/bag"), 0);
    for (int i = 0; i < 4 && heard.names.empty(); ++i) w.world.Frames(1);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"Bag"}));
    // The finished load adds its own reference, 0 + 1 = 1, so the bundle is held again.
    EXPECT_EQ(w.Count("ui/bag"), 1);
}

TEST_F(AsyncLoadThreaded, AReloadFromInsideACallbackEndsTheRunningRoutineCleanly) {
    Heard heard;
    bool ready = false;
    w.Host()->LoadPrefabAsyn("A", [&](engine::Object* o) {
        heard.names.push_back(o->name());
        // The reload clears the requests and bundles while the routine that made this callback is
        // still in the middle of its list. That routine must stop on return and not go on to B.
        w.Host()->ReloadInitialize([&] { ready = true; });
    });
    w.Host()->LoadPrefabAsyn("B", heard.Note());
    for (int i = 0; i < 12; ++i) w.world.Frames(1);
    EXPECT_TRUE(ready);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"A"})) << "the reload dropped the request for B";
    EXPECT_FALSE(w.IsOpen("ui/shop"));
    EXPECT_EQ(RM::PendingRequests("ui/shop"), 0u);
}
