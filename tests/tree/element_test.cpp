#include "tree/element.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace frustum_sync::tree {

namespace {

TEST(Element, FindsDirectChildrenByExactTag) {
    Element root("root");
    Element* a = append_child(&root, "ViewGroup");
    append_child(a, "Name"); // a grandchild never matches
    append_child(&root, "viewgroup");
    Element* b = append_child(&root, "ViewGroup");
    append_child(&root, "{urn:x}Name");

    EXPECT_EQ(find_child(&root, "ViewGroup"), a);
    EXPECT_EQ(find_child(&root, "Name"), nullptr);
    EXPECT_EQ(find_children(&root, "ViewGroup"), (std::vector<Element*>{a, b}));
    EXPECT_TRUE(find_children(&root, "View").empty());
    EXPECT_EQ(child_at(&root, 2), b);
    EXPECT_THROW(child_at(&root, 4), Failure);
}

TEST(Element, AbsentElementsFail) {
    EXPECT_THROW(find_child(nullptr, "a"), Failure);
    EXPECT_THROW(find_children(nullptr, "a"), Failure);
    EXPECT_THROW(get_text(nullptr), Failure);
    EXPECT_THROW(set_text(nullptr, "x"), Failure);
    EXPECT_THROW(append_child(nullptr, "x"), Failure);
}

TEST(Element, SettingTextKeepsEverythingElse) {
    Element e("SideAngles");
    e.attributes.push_back({"unit", "deg"});
    e.tail = "\n  ";
    Element* child = append_child(&e, "Note");
    EXPECT_EQ(get_text(&e), std::nullopt);
    set_text(&e, "1,2,3,4");
    EXPECT_EQ(get_text(&e), "1,2,3,4");
    EXPECT_EQ(e.attributes.size(), 1u);
    EXPECT_EQ(e.tail, "\n  ");
    EXPECT_EQ(child_at(&e, 0), child);
}

TEST(Element, DeepTreesAreFreedWithoutRecursion) {
    auto root = std::make_unique<Element>("a");
    Element* e = root.get();
    for (int depth = 0; depth < 1000000; ++depth)
        e = append_child(e, "a");
    root.reset(); // would overflow the stack if freed level by level
}

} // namespace
} // namespace frustum_sync::tree
