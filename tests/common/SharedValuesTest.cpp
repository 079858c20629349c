/*
 * Two stores of shared values are checked: a process-wide one with text values, and a component
 * with named values and typed lists. They differ on missing names, where the first answers empty
 * text and the second answers no value.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/scene/GameObject.h"
#include "src/common/Global.h"
#include "src/common/ShareData.h"
#include "tests/support/TestWorld.h"

using namespace game;

TEST(Global, MissingNamesReadAsEmptyText) {
    // The store is static, so it is emptied first to keep values from other tests out.
    Global::ClearShareVars();
    EXPECT_EQ(Global::GetValue("never"), "");
    Global::AddValue("k", "1");
    Global::AddValue("k", "2");
    EXPECT_EQ(Global::GetValue("k"), "2");
    Global::RemoveValue("k");
    EXPECT_EQ(Global::GetValue("k"), "");
}

TEST(ShareData, NamedValuesAndGrowingIntegers) {
    testing_support::TestWorld world;
    auto* d = engine::GameObject::Create("building")->AddComponent<ShareData>();
    EXPECT_FALSE(d->GetValue("unit_index").has_value()) << "absent is none, not empty text";
    d->AddValue("unit_index", "4");
    EXPECT_EQ(d->GetValue("unit_index").value(), "4");
    // Writing past the end grows the list and fills the gap with zeros: index 3 on an empty list
    // gives four entries.
    d->SetInt(3, 7);
    EXPECT_EQ(d->intValue, (std::vector<int32_t>{0, 0, 0, 7}));
    d->SetInt(1, 5);
    EXPECT_EQ(d->intValue, (std::vector<int32_t>{0, 5, 0, 7}));
    // A negative index is ignored, so the size stays at 4.
    d->SetInt(-1, 9);
    EXPECT_EQ(d->intValue.size(), 4u);
    d->SetInt(INT32_MAX, 1);  // far too large to allocate: nothing changes, nothing breaks
    EXPECT_EQ(d->intValue.size(), 4u);
}

TEST(ShareData, TemplateSettingsAndCopies) {
    testing_support::TestWorld world;
    auto* d = engine::GameObject::Create("entry")->AddComponent<ShareData>();
    d->intValue = {12};
    d->stringValue = {"north"};
    d->boolValue = {true, false};
    // Instantiating a component returns the matching component of the copy.
    auto* copy = engine::Instantiate(d);
    EXPECT_EQ(copy->intValue, (std::vector<int32_t>{12}));
    EXPECT_EQ(copy->stringValue, (std::vector<std::string>{"north"}));
    EXPECT_EQ(copy->boolValue, (std::vector<bool>{true, false}));
}
