#include "viewgroups/managed_group.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::Element;
namespace {

Element* add(Element* parent, const char* tag, std::optional<std::string> text = std::nullopt) {
    Element* e = append_child(parent, tag);
    if (text) tree::set_text(e, *text);
    return e;
}

Element* add_group(Element* set, std::optional<std::string> name) {
    Element* group = add(set, "ViewGroup");
    add(group, "Name", std::move(name));
    return group;
}

// A root whose second child is the set element, as the simulator writes it.
struct Document {
    tree::Document document;
    Element* root = document.make_root("ViewGroups");
    Element* first = add(root, "Options");
    Element* set = add(root, "ViewGroups.ViewGroupSet");
};

// The children of `element` in order.
std::vector<Element*> children_of(const Element* element) {
    const tree::Children children = element->children();
    return {children.begin(), children.end()};
}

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

    EXPECT_EQ(find_managed_group(doc.root), managed);
    EXPECT_EQ(find_managed_group(doc.root), managed); // changes nothing
}

TEST(ManagedGroupLookup, NameTextBeforeAChildElementCounts) {
    Document doc;
    Element* group = add(doc.set, "ViewGroup");
    Element* name = add(group, "Name", "QuarnViewGroup");
    tree::set_tail(add(name, "Note"), "tail text");
    EXPECT_EQ(find_managed_group(doc.root), group);
}

TEST(ManagedGroupLookup, NotFoundWhenNoGroupMatches) {
    Document doc;
    add_group(doc.set, "Cockpit");
    EXPECT_EQ(find_managed_group(doc.root), nullptr);
}

TEST(ManagedGroupLookup, FailsWithoutTheSetElementOrOnAGroupWithoutName) {
    tree::Document no_set;
    Element* root = no_set.make_root("ViewGroups");
    add(add(root, "ViewGroups"), "ViewGroupSet");    // dotted name is matched whole
    add(root, "{urn:other}ViewGroups.ViewGroupSet"); // a namespace never matches
    EXPECT_THROW(find_managed_group(root), Failure);

    Document doc;
    add(doc.set, "ViewGroup"); // no Name, examined before any match
    add_group(doc.set, "QuarnViewGroup");
    EXPECT_THROW(find_managed_group(doc.root), Failure);
}

TEST(OtherGroupNames, TheSetsOtherNamedGroupsInOrder) {
    Document doc;
    add_group(doc.set, "Cockpit");
    add(doc.set, "ViewGroup");        // no Name: left out
    add_group(doc.set, std::nullopt); // a Name without text: left out
    Element* chosen = add_group(doc.set, "QuarnViewGroup");
    add_group(doc.set, "QuarnViewGroup");        // the same name, another group: kept
    add_group(add(doc.set, "Folder"), "Deeper"); // not a child of the set
    Element* two_names = add_group(doc.set, "");
    add(two_names, "Name", "Second"); // only the first Name counts

    EXPECT_EQ(other_group_names(*doc.root, *chosen),
              (std::vector<std::string>{"Cockpit", "QuarnViewGroup", ""}));

    tree::Document no_set;
    Element* root = no_set.make_root("ViewGroups");
    EXPECT_TRUE(other_group_names(*root, *add_group(root, "Cockpit")).empty());
}

TEST(ManagedGroupCreation, AppendsTheGroupAsLastChildOfTheSet) {
    Document doc;
    tree::set_tail(add_group(doc.set, "Cockpit"), "\n    ");
    Element* group = make_view_group(doc.root);
    ASSERT_EQ(tree::child_count(doc.set), 2u);
    EXPECT_EQ(children_of(doc.set).back(), group);
    EXPECT_EQ(group->tag(), "ViewGroup");
    EXPECT_TRUE(group->attributes().empty());
    EXPECT_EQ(group->text(), std::nullopt);
    EXPECT_EQ(group->tail(), std::nullopt);
    ASSERT_EQ(tree::child_count(group), 1u);
    EXPECT_EQ(tree::child_at(group, 0)->tag(), "Name");
    EXPECT_EQ(tree::child_at(group, 0)->text(), "QuarnViewGroup");
    EXPECT_EQ(find_managed_group(doc.root), group); // the next lookup finds it
}

TEST(ManagedGroupCreation, FailsWhereTheNextLookupWouldNotFindTheGroup) {
    tree::Document documents[3];
    Element* only_set = documents[0].make_root("ViewGroups");
    add(only_set, "ViewGroups.ViewGroupSet");
    EXPECT_THROW(make_view_group(only_set), Failure);

    Element* set_first = documents[1].make_root("ViewGroups");
    add(set_first, "ViewGroups.ViewGroupSet");
    add(set_first, "Options");
    EXPECT_THROW(make_view_group(set_first), Failure);
    EXPECT_TRUE(tree::child_at(set_first, 1)->children().empty());

    Element* set_third = documents[2].make_root("ViewGroups");
    add(set_third, "Options");
    add(set_third, "Displays");
    add(set_third, "ViewGroups.ViewGroupSet");
    EXPECT_THROW(make_view_group(set_third), Failure);
    EXPECT_TRUE(tree::child_at(set_third, 1)->children().empty());
}

} // namespace
} // namespace frustum_sync::viewgroups
