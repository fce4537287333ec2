/*
 * Checks the element tree: finding, adding and replacing children, setting texts, tails and
 * attributes, sharing names, and freeing. A Document owns its elements and names, and the tests
 * hold plain pointers into it, so those are good only while the document, or the one it was moved
 * into, lives. Elements and names are mostly compared by address, which shows that the very same
 * object comes back and not an equal one. A search that finds nothing gives null or an empty list,
 * while misuse, such as a null element or another document's name, throws Failure.
 */
#include "tree/element.h"

#include <gtest/gtest.h>

#include "common/failure.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frustum_sync::tree {

namespace {

TEST(Element, FindsDirectChildrenByExactTag) {
    Document document;
    Element* root = document.make_root("root");
    Element* a = append_child(root, "ViewGroup");
    append_child(a, "Name"); // a grandchild never matches
    Element* lower = append_child(root, "viewgroup");
    Element* b = append_child(root, "ViewGroup");
    Element* name = append_child(root, "{urn:x}Name");

    // Two children match, and the first in document order is returned.
    EXPECT_EQ(find_child(root, "ViewGroup"), a);
    // Neither the grandchild "Name" nor the child "{urn:x}Name" counts, as the namespace part
    // belongs to the tag.
    EXPECT_EQ(find_child(root, "Name"), nullptr);
    EXPECT_EQ(find_children(root, "ViewGroup"), (std::vector<Element*>{a, b}));
    EXPECT_TRUE(find_children(root, "View").empty());
    // The index counts children of every tag: a is 0, lower 1, b 2 and name 3, so 4 is one past
    // the end.
    EXPECT_EQ(child_at(root, 2), b);
    EXPECT_THROW(child_at(root, 4), Failure);
    EXPECT_EQ(child_count(root), 4u);
    EXPECT_EQ(child_count(a), 1u);
    EXPECT_EQ(child_count(b), 0u);
    const Children children = root->children();
    EXPECT_EQ(std::vector<Element*>(children.begin(), children.end()),
              (std::vector<Element*>{a, lower, b, name}));
    EXPECT_TRUE(b->children().empty());
}

// Replacing the first, a middle, the last and an only child: the new element
// stands where the old one stood with its tail, the order of the others stays,
// appending still goes to the end, and the old subtree is intact.
TEST(Element, ReplacingAChildKeepsItsPlaceAndTail) {
    for (std::size_t count : {1u, 3u}) {
        for (std::size_t at = 0; at < count; ++at) {
            SCOPED_TRACE(std::to_string(at) + " of " + std::to_string(count));
            Document document;
            Element* root = document.make_root("root");
            std::vector<Element*> children;
            for (std::size_t i = 0; i < count; ++i) {
                children.push_back(append_child(root, "c" + std::to_string(i)));
                set_tail(children.back(), "\n tail " + std::to_string(i));
            }
            Element* old = children[at];
            set_text(old, "old text");
            Element* kept = append_child(old, "Kept");

            // Only the place and the tail carry over; text, attributes and children start out
            // absent or empty. With three children and `at` 1, c0, c1, c2 become c0, New, c2, and
            // New has the tail "\n tail 1".
            Element* made = replace_child(root, old, "New");
            EXPECT_EQ(made->tag(), "New");
            EXPECT_FALSE(made->text().has_value());
            EXPECT_TRUE(made->attributes().empty());
            EXPECT_TRUE(made->children().empty());
            EXPECT_EQ(made->tail(), "\n tail " + std::to_string(at));
            children[at] = made;
            const Children now = root->children();
            EXPECT_EQ(std::vector<Element*>(now.begin(), now.end()), children);
            // This matters most after the last child was replaced: an append that still followed
            // the old element would be missing from root.
            Element* appended = append_child(root, "Last");
            EXPECT_EQ(child_at(root, count), appended);
            EXPECT_EQ(child_count(root), count + 1);
            // The old element is out of the tree, and whole.
            EXPECT_EQ(get_text(old), "old text");
            // The old element can still be read through its pointer because the document that owns
            // it is alive.
            EXPECT_EQ(find_child(old, "Kept"), kept);
            EXPECT_EQ(child_count(old), 1u);
        }
    }
}

TEST(Element, ReplacingFailsForAnElementThatIsNotAChild) {
    Document document;
    Element* root = document.make_root("root");
    Element* child = append_child(root, "child");
    Element* grandchild = append_child(child, "grandchild");
    // The grandchild lies below root but is not its direct child.
    EXPECT_THROW(replace_child(root, grandchild, "x"), Failure);
    EXPECT_THROW(replace_child(root, nullptr, "x"), Failure);
    EXPECT_THROW(replace_child(nullptr, child, "x"), Failure);
    // Here the two are the wrong way round, with the child named as parent of its own parent.
    EXPECT_THROW(replace_child(grandchild, child, "x"), Failure);
    // The failed calls must leave the tree as it was.
    EXPECT_EQ(find_child(root, "child"), child);
}

TEST(Element, AbsentElementsFail) {
    // A null parent throws, unlike a search without a match, so the null from a missed search
    // fails when it is passed on.
    EXPECT_THROW(find_child(nullptr, "a"), Failure);
    EXPECT_THROW(find_children(nullptr, "a"), Failure);
    EXPECT_THROW(get_text(nullptr), Failure);
    EXPECT_THROW(set_text(nullptr, "x"), Failure);
    EXPECT_THROW(append_child(nullptr, "x"), Failure);
}

TEST(Element, SettingTextKeepsEverythingElse) {
    Document document;
    Element* e = document.make_root("SideAngles");
    const std::pair<const Name*, std::string_view> attributes[] = {
        {&document.name("unit"), "deg"}, {&document.name("{urn:x}b"), ""}};
    set_attributes(e, attributes);
    set_tail(e, "\n  ");
    Element* child = append_child(e, "Note");
    EXPECT_EQ(get_text(e), std::nullopt);
    // The text is set last, when attributes, tail and child are in place, so that anything it
    // disturbed shows in the checks below.
    set_text(e, "1,2,3,4");
    EXPECT_EQ(get_text(e), "1,2,3,4");
    // Stops the test on a wrong size, because the indexing below would otherwise go past the end.
    ASSERT_EQ(e->attributes().size(), 2u);
    EXPECT_EQ(e->attributes()[0].name->text, "unit");
    EXPECT_EQ(e->attributes()[0].value.get(), "deg");
    EXPECT_EQ(e->attributes()[1].name->text, "{urn:x}b");
    EXPECT_EQ(e->attributes()[1].value.get(), "");
    EXPECT_EQ(e->tail(), "\n  ");
    EXPECT_EQ(child_at(e, 0), child);
    EXPECT_EQ(child->attributes().size(), 0u);
}

TEST(Element, TextsKeepAbsentApartFromEmptyAndEveryByte) {
    // Empty, whitespace (held once per document), long (a length of several
    // bytes in the storage) and every byte value.
    std::string every_byte;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. The string starts with a null byte, so text cut at a null would fail the comparison.
    for (int byte = 0; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    const std::string texts[] = {"",
                                 " ",
                                 "\n    ",
                                 std::string(64, ' '),
                                 std::string(65, ' '),
                                 std::string(200000, 'x'),
                                 every_byte};
    Document document;
    Element* root = document.make_root("r");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        Element* a = append_child(root, "a");
        Element* b = append_child(root, "a");
        // Checked before anything is set, so that in the round for "" an absent text and an empty
        // one must differ.
        EXPECT_EQ(get_text(a), std::nullopt);
        EXPECT_EQ(a->tail(), std::nullopt);
        set_text(a, text);
        set_tail(a, text);
        set_text(b, text);
        EXPECT_EQ(get_text(a), text);
        EXPECT_EQ(a->tail(), text);
        set_text(b, "other"); // replacing one element's text leaves the other's
        EXPECT_EQ(get_text(a), text);
        EXPECT_EQ(get_text(b), "other");
    }
}

TEST(Element, NamesAreHeldOncePerDocument) {
    Document first;
    Document second;
    const Name& a = first.name("a");
    EXPECT_EQ(&first.name("a"), &a);
    // Asking for "a" a second time used up no number, so "b" gets the next one.
    EXPECT_EQ(first.name("b").number, a.number + 1);
    EXPECT_NE(&second.name("a"), &a);
    Element* root = first.make_root("a");
    EXPECT_EQ(&root->tag_name(), &a);
    EXPECT_EQ(&append_child(root, "b")->tag_name(), &first.name("b"));
    // The document already has a root, and it can have only one.
    EXPECT_THROW(first.make_root("c"), Failure);
    // A name goes only into its own document's tree.
    EXPECT_THROW(append_child(root, second.name("a")), Failure);
    // `second` has no root yet, so the foreign name is the only reason left to fail.
    EXPECT_THROW(second.make_root(a), Failure);
    const std::pair<const Name*, std::string_view> foreign[] = {{&second.name("x"), "1"}};
    EXPECT_THROW(set_attributes(root, foreign), Failure);
    // The one child is the "b" added above; the refused append left nothing behind.
    EXPECT_EQ(child_count(root), 1u);
    // Moving a document keeps every element and name where it is.
    Document moved = std::move(first);
    // `root` and `a` were taken before the move, so equal addresses show that nothing was copied.
    // From here on only `moved` is used.
    EXPECT_EQ(moved.root(), root);
    EXPECT_EQ(&moved.name("a"), &a);
}

TEST(Element, DeepTreesAreBuiltAndFreedWithoutRecursion) {
    // Held by pointer so that the test chooses the moment of freeing.
    auto document = std::make_unique<Document>();
    Element* e = document->make_root("a");
    // Each new element becomes the parent of the next, giving a single chain of 1,000,001 elements
    // with the root.
    for (int depth = 0; depth < 1000000; ++depth)
        e = append_child(e, "a");
    document.reset(); // would overflow the stack if freed level by level
}

} // namespace
} // namespace frustum_sync::tree
