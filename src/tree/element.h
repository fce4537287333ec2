// The element tree: the simulator's view-group file as a tree of elements.
//
// Only elements are nodes. Each holds its tag, its attributes in start-tag order,
// its text (character data before the first child), its tail (character data
// after its end tag) and its children. Texts are UTF-8 with LF line ends. A name
// in an XML namespace is held as "{namespace}local"; a plain name never starts
// with "{", so the two never meet.
//
// The document owns the root, every element owns its children; the tree
// operations hand out plain pointers into it. Elements are never removed, so
// those pointers stay valid as long as the document lives. A null pointer stands
// for an absent element: searching in it, or reading or setting its text, throws
// Failure. Trees of any depth are built and freed without recursion.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::tree {

struct Attribute {
    std::string name;
    std::string value;
};

struct Element {
    std::string tag;
    std::vector<Attribute> attributes;
    std::optional<std::string> text;
    std::optional<std::string> tail;
    std::vector<std::unique_ptr<Element>> children;

    Element() = default;
    explicit Element(std::string element_tag) : tag(std::move(element_tag)) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element();
};

// First direct child whose tag equals `tag` exactly, or nullptr.
Element* find_child(const Element* element, std::string_view tag);

// Every direct child whose tag equals `tag`, in document order.
std::vector<Element*> find_children(const Element* element, std::string_view tag);

// The child element at `position` (from 0); throws Failure when there is none.
Element* child_at(const Element* element, std::size_t position);

// Appends a new element with `tag`, no attributes, no text, tail or children.
Element* append_child(Element* parent, std::string tag);

// The element's text, absent when it has none.
const std::optional<std::string>& get_text(const Element* element);

// Replaces the element's text; attributes, children and tails stay.
void set_text(Element* element, std::string text);

} // namespace frustum_sync::tree
