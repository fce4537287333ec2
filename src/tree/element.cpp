#include "tree/element.h"

#include "common/failure.h"

namespace frustum_sync::tree {
namespace {

void require(const Element* element, const char* action) {
    if (element == nullptr)
        throw Failure(std::string("cannot ") + action + " of a missing element");
}

} // namespace

Element::~Element() {
    // Frees the descendants without recursion and without allocating (freeing
    // must work when memory has run out): walk down the last children to a
    // leaf, free it, and climb back. The way back up is kept in the slot of the
    // child being visited, which holds the parent of the element above it
    // while that child is away (pointer reversal).
    Element* current = this;
    Element* parent = nullptr; // the element whose child `current` is
    for (;;) {
        if (!current->children.empty()) {
            std::unique_ptr<Element>& slot = current->children.back();
            Element* child = slot.release();
            slot.reset(parent);
            parent = current;
            current = child;
            continue;
        }
        if (current == this) return;
        // `current` is a leaf now: free it and climb to `parent`, whose last
        // slot holds the way further up.
        delete current;
        current = parent;
        parent = current->children.back().release();
        current->children.pop_back();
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
    if (position >= element->children.size())
        throw Failure("the element <" + element->tag + "> has no child element at position " +
                      std::to_string(position));
    return element->children[position].get();
}

Element* append_child(Element* parent, std::string tag) {
    require(parent, "append a child");
    parent->children.push_back(std::make_unique<Element>(std::move(tag)));
    return parent->children.back().get();
}

const std::optional<std::string>& get_text(const Element* element) {
    require(element, "read the text");
    return element->text;
}

void set_text(Element* element, std::string text) {
    require(element, "set the text");
    element->text = std::move(text);
}

} // namespace frustum_sync::tree
