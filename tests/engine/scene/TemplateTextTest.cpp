// Object descriptions whose names and class names are not strings (found by fuzzing): each is
// a warning naming the template and the place, and the object builds with the default.
#include <gtest/gtest.h>

#include "engine/core/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TemplateLoader.h"

TEST(TemplateText, NamesAndClassNamesOfAnotherTypeWarnAndTakeTheDefault) {
    engine::DebugCapture console;
    engine::Scene scene("(templates)", false);
    engine::GameObject* root = engine::TemplateLoader::BuildFromText(
        R"({"name": 7, "transform": {"type": ["RectTransform"]}, "components": [{"type": {}}],
            "children": [{"name": null}]})",
        "ui/odd:Odd", scene);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "GameObject");
    EXPECT_EQ(root->transform()->childCount(), 1);
    for (const std::string text : {"Template 'ui/odd:Odd' (root): \"name\" is not a string",
                                   "Template 'ui/odd:Odd' GameObject#Transform: \"type\" is not a string",
                                   "Template 'ui/odd:Odd' GameObject: \"type\" is not a string",
                                   "Template 'ui/odd:Odd' GameObject: \"name\" is not a string"})
        EXPECT_TRUE(console.Contains(text)) << text;
    EXPECT_TRUE(engine::TemplateLoader::BuildScene(R"({"roots": [{"name": false}]})", "game", scene));
}
