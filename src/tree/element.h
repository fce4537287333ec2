// The element tree: an XML document as a tree of elements.
//
// Only elements are nodes. Each holds its tag, its attributes in start-tag order,
// its text (character data before the first child), its tail (character data
// after its end tag) and its children. Texts are UTF-8 with LF line ends. A name
// in an XML namespace is held as "{namespace}local"; a plain name never starts
// with "{", so the two never meet.
//
// A Document owns everything in its tree: the elements, their names and texts
// all live in the document's storage and go when the document goes, at once and
// without visiting the elements (so trees of any depth are freed without
// recursion and without allocating). Each name is held once per document, and
// so is each short whitespace-only text (the indentation of a file), so that an
// element costs little more than its fixed fields.
//
// The tree operations hand out plain pointers into the tree. Elements are never
// freed (one that is replaced stays in the storage), so those pointers stay
// valid as long as the document lives. A null
// pointer stands for an absent element: searching in it, or reading or setting
// its text, throws Failure. Running out of memory throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace frustum_sync::tree {

class Storage;

// An element or attribute name, held once per document.
struct Name {
    std::string_view text; // "{namespace}local", or the plain name
    std::size_t number;    // the document's names are numbered from 0 in order of first use
    Storage* storage;      // the storage of the document that holds the name
};

// A text or tail held by a document: absent, or a run of bytes (possibly none).
class Text {
public:
    static constexpr std::size_t kNotShared = SIZE_MAX;

    Text() = default; // absent

    bool present() const { return stored_ != nullptr; }
    // The bytes; empty when absent.
    std::string_view view() const;
    std::optional<std::string_view> get() const {
        if (!present()) return std::nullopt;
        return view();
    }
    // For a text that the document holds once for all its uses (a short
    // whitespace-only text), its number: the document's shared texts are
    // numbered from 0 in order of first use. kNotShared for any other text.
    std::size_t shared_number() const;

private:
    friend class Storage;
    explicit Text(const char* stored) : stored_(stored) {}

    // Reads a number stored 7 bits a byte, low bits first, the top bit set on
    // every byte but the last; moves `at` past it.
    static std::size_t read_number(const char*& at) {
        std::size_t number = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at++);
            number |= static_cast<std::size_t>(byte & 0x7Fu) << shift;
            if (byte < 0x80u) return number;
        }
    }

    // In the document's storage: twice the length, plus one for a shared
    // text; then for a shared text its number; then the bytes (the numbers
    // as read_number reads them).
    const char* stored_ = nullptr;
};

struct Attribute {
    const Name* name;
    Text value;
};

class Element;

// The children of an element in document order, for range-for.
class Children {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element*;
        using difference_type = std::ptrdiff_t;
        using pointer = Element* const*;
        using reference = Element* const&;

        iterator() = default;
        Element* operator*() const { return current_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return current_ == other.current_; }

    private:
        friend class Children;
        iterator(Element* current, const Element* last) : current_(current), last_(last) {}
        Element* current_ = nullptr; // null past the last child
        const Element* last_ = nullptr;
    };

    explicit Children(const Element& parent) : parent_(parent) {}
    iterator begin() const;
    iterator end() const { return {}; }
    bool empty() const;

private:
    const Element& parent_;
};

class Element {
public:
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    std::string_view tag() const { return tag_->text; }
    const Name& tag_name() const { return *tag_; }
    // In start-tag order.
    std::span<const Attribute> attributes() const {
        if (attributes_ == nullptr) return {};
        const Attribute* end = attributes_;
        while (end->name != nullptr)
            ++end;
        return {attributes_, end};
    }
    std::optional<std::string_view> text() const { return text_.get(); }
    std::optional<std::string_view> tail() const { return tail_.get(); }
    const Text& stored_text() const { return text_; }
    const Text& stored_tail() const { return tail_; }
    Children children() const { return Children(*this); }

private:
    friend class Storage;
    friend class Children;
    friend class Children::iterator;
    explicit Element(const Name& tag) : tag_(&tag) {}

    const Name* tag_;
    Text text_;
    Text tail_;
    // An array in the storage that ends with an entry without a name; null when
    // the element has no attributes.
    const Attribute* attributes_ = nullptr;
    // The children form a ring: the parent points at its last child, each child
    // at the next one, and the last child back at the first, so that both the
    // first child and appending are one step away.
    Element* next_ = nullptr;
    Element* last_child_ = nullptr;
};

inline std::string_view Text::view() const {
    if (stored_ == nullptr) return {};
    const char* at = stored_;
    const std::size_t header = read_number(at);
    if (header & 1u) read_number(at);
    return {at, header >> 1};
}

inline std::size_t Text::shared_number() const {
    if (stored_ == nullptr) return kNotShared;
    const char* at = stored_;
    if ((read_number(at) & 1u) == 0) return kNotShared;
    return read_number(at);
}

inline Children::iterator& Children::iterator::operator++() {
    current_ = current_ == last_ ? nullptr : current_->next_;
    return *this;
}

inline Children::iterator Children::begin() const {
    const Element* last = parent_.last_child_;
    return last == nullptr ? iterator() : iterator(last->next_, last);
}

inline bool Children::empty() const {
    return parent_.last_child_ == nullptr;
}

// The owner of a tree: its root element (none at first) and the storage of all
// its elements, names and texts. Moving a document keeps every pointer into it.
class Document {
public:
    Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // The root element, or nullptr while there is none.
    Element* root() const { return root_; }
    // Makes the root element with `tag` (a name of this document); a document
    // has one root.
    Element* make_root(std::string_view tag);
    Element* make_root(const Name& tag);

    // The document's name for `text`, made on first use.
    const Name& name(std::string_view text);

private:
    std::unique_ptr<Storage> storage_;
    Element* root_ = nullptr;
};

// First direct child whose tag equals `tag` exactly, or nullptr.
Element* find_child(const Element* element, std::string_view tag);

// Every direct child whose tag equals `tag`, in document order.
std::vector<Element*> find_children(const Element* element, std::string_view tag);

// The child element at `position` (from 0); throws Failure when there is none.
Element* child_at(const Element* element, std::size_t position);

// How many child elements `element` has.
std::size_t child_count(const Element* element);

// Appends a new element with `tag`, no attributes, no text, tail or children.
Element* append_child(Element* parent, std::string_view tag);
// The same with a name of the parent's document (Failure for another's).
Element* append_child(Element* parent, const Name& tag);

// Puts a new element with `tag` (no attributes, no text, no children) in the
// place of `old`, a child of `parent`, and gives it `old`'s tail: the text
// after `old` stays where it was. `old` and its subtree leave the tree but stay
// in the document's storage, so pointers to them stay valid; they are no longer
// saved. Throws Failure when `old` is not a child of `parent`.
Element* replace_child(Element* parent, Element* old, std::string_view tag);

// The element's text, absent when it has none. The bytes stay valid as long as
// the document lives, also after the text is replaced.
std::optional<std::string_view> get_text(const Element* element);

// Replaces the element's text; attributes, children and tails stay.
void set_text(Element* element, std::string_view text);

// Replaces the element's tail.
void set_tail(Element* element, std::string_view tail);

// Replaces the element's attributes with `attributes`, (name, value) in
// start-tag order; the names must be of the element's document.
void set_attributes(Element* element,
                    std::span<const std::pair<const Name*, std::string_view>> attributes);

} // namespace frustum_sync::tree
