#include "viewgroups/managed_group.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/failure.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::Element;
namespace {

Element* add(Element* parent, const char* tag, std::optional<std::string> text = std::nullopt) {
    Element* e = append_child(parent, tag);
    e->text = std::move(text);
    return e;
}

Element* add_group(Element* set, std::optional<std::string> name) {
    Element* group = add(set, "ViewGroup");
    add(group, "Name", std::move(name));
    return group;
}

// A root whose second child is the set element, as the simulator writes it.
struct Document {
    Element root{"ViewGroups"};
    Element* first = add(&root, "Options");
    Element* set = add(&root, "ViewGroups.ViewGroupSet");
};

TEST(ManagedGroupLookup, FindsTheFirstGroupNamedExactly) {
    Document doc;
    add_group(doc.set, "Cockpit");
    add_group(doc.set, std::nullopt);      // empty Name: no match, no failure
    add_group(doc.set, "QuarnViewGroup "); // trailing space
    add_group(doc.set, "quarnviewgroup");  // other letter case
    Element* two_names = add_group(doc.set, "Other");
    add(two_names, "Name", "QuarnViewGroup"); // only the first Name counts
    Element* wrapper = add(doc.set, "Folder");
    add_group(wrapper, "QuarnViewGroup"); // not a direct child of the set
    Element* managed = add_group(doc.set, "QuarnViewGroup");
    add_group(doc.set, "QuarnViewGroup");
    add(doc.set, "ViewGroup"); // no Name, but after the managed group: never examined

    EXPECT_EQ(get_quarnviewgroup(&doc.root), managed);
    EXPECT_EQ(get_quarnviewgroup(&doc.root), managed); // changes nothing
}

TEST(ManagedGroupLookup, NameTextBeforeAChildElementCounts) {
    Document doc;
    Element* group = add(doc.set, "ViewGroup");
    Element* name = add(group, "Name", "QuarnViewGroup");
    add(name, "Note")->tail = "tail text";
    EXPECT_EQ(get_quarnviewgroup(&doc.root), group);
}

TEST(ManagedGroupLookup, NotFoundWhenNoGroupMatches) {
    Document doc;
    add_group(doc.set, "Cockpit");
    EXPECT_EQ(get_quarnviewgroup(&doc.root), nullptr);
}

TEST(ManagedGroupLookup, FailsWithoutTheSetElementOrOnAGroupWithoutName) {
    Element no_set("ViewGroups");
    add(add(&no_set, "ViewGroups"), "ViewGroupSet");    // dotted name is matched whole
    add(&no_set, "{urn:other}ViewGroups.ViewGroupSet"); // a namespace never matches
    EXPECT_THROW(get_quarnviewgroup(&no_set), Failure);

    Document doc;
    add(doc.set, "ViewGroup"); // no Name, examined before any match
    add_group(doc.set, "QuarnViewGroup");
    EXPECT_THROW(get_quarnviewgroup(&doc.root), Failure);
}

TEST(ManagedGroupCreation, AppendsTheGroupAsLastChildOfTheSet) {
    Document doc;
    add_group(doc.set, "Cockpit")->tail = "\n    ";
    Element* group = make_view_group(&doc.root);
    ASSERT_EQ(doc.set->children.size(), 2u);
    EXPECT_EQ(doc.set->children.back().get(), group);
    EXPECT_EQ(group->tag, "ViewGroup");
    EXPECT_TRUE(group->attributes.empty());
    EXPECT_EQ(group->text, std::nullopt);
    EXPECT_EQ(group->tail, std::nullopt);
    ASSERT_EQ(group->children.size(), 1u);
    EXPECT_EQ(group->children[0]->tag, "Name");
    EXPECT_EQ(group->children[0]->text, "QuarnViewGroup");
    EXPECT_EQ(get_quarnviewgroup(&doc.root), group); // the next lookup finds it
}

TEST(ManagedGroupCreation, FailsWhereTheNextLookupWouldNotFindTheGroup) {
    Element only_set("ViewGroups");
    add(&only_set, "ViewGroups.ViewGroupSet");
    EXPECT_THROW(make_view_group(&only_set), Failure);

    Element set_first("ViewGroups");
    add(&set_first, "ViewGroups.ViewGroupSet");
    add(&set_first, "Options");
    EXPECT_THROW(make_view_group(&set_first), Failure);
    EXPECT_TRUE(set_first.children[1]->children.empty());

    Element set_third("ViewGroups");
    add(&set_third, "Options");
    add(&set_third, "Displays");
    add(&set_third, "ViewGroups.ViewGroupSet");
    EXPECT_THROW(make_view_group(&set_third), Failure);
    EXPECT_TRUE(set_third.children[1]->children.empty());
}

} // namespace
} // namespace frustum_sync::viewgroups
