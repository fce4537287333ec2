/*
 * Searches and edits a tree in which each element owns its children through unique_ptr, so the
 * Element pointers handed out are borrowed and die with their node. Every free function rejects a
 * null element with a Failure before touching it.
 */
#include "viewgroups/element.h"

#include "common/failure.h"

namespace frustum_sync::viewgroups {
namespace {

void require(const Element* element, const char* action) {
    if (element == nullptr)
        throw Failure(std::string("cannot ") + action + " of a missing element");
}

} // namespace

Element::~Element() {
    // Free descendants from an explicit list, so that a deeply nested tree does
    // not take one stack frame per level.
    std::vector<std::unique_ptr<Element>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<Element> element = std::move(pending.back());
        // Pop before pushing the children: afterwards the last slot would hold a child, not the
        // emptied pointer.
        pending.pop_back();
        for (auto& child : element->children)
            pending.push_back(std::move(child));
        // With no children left, this element's own destructor has nothing to walk when it goes
        // out of scope.
        element->children.clear();
    }
}

Element* find_child(const Element* element, std::string_view tag) {
    require(element, "search the children");
    for (const auto& child : element->children)
        if (child->tag == tag) return child.get();
    return nullptr;
}

std::vector<Element*> find_children(const Element* element, std::string_view tag) {
    require(element, "search the children");
    std::vector<Element*> found;
    for (const auto& child : element->children)
        if (child->tag == tag) found.push_back(child.get());
    return found;
}

Element* child_at(const Element* element, std::size_t position) {
    require(element, "take a child");
    // Positions count from zero: with two children, 0 and 1 pass and 2 throws.
    if (position >= element->children.size())
        throw Failure("the element <" + element->tag + "> has no child element at position " +
                      std::to_string(position));
    return element->children[position].get();
}

Element* append_child(Element* parent, std::string tag) {
    require(parent, "append a child");
    // Growing the vector moves only the owning pointers, so Element pointers returned earlier stay
    // valid.
    parent->children.push_back(std::make_unique<Element>(std::move(tag)));
    return parent->children.back().get();
}

// The reference is into the element, so a later set_text changes what it shows.
const std::optional<std::string>& get_text(const Element* element) {
    require(element, "read the text");
    return element->text;
}

void set_text(Element* element, std::string text) {
    require(element, "set the text");
    element->text = std::move(text);
}

} // namespace frustum_sync::viewgroups
