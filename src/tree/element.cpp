#include "tree/element.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "common/failure.h"
#include "text/characters.h"

namespace frustum_sync::tree {
namespace {

void require(const Element* element, const char* action) {
    if (element == nullptr)
        throw Failure(std::string("cannot ") + action + " of a missing element");
}

// A name goes only into the tree of the document that holds it.
void require_same_document(const Name& name, const Storage* storage) {
    if (name.storage != storage)
        throw Failure("the name \"" + std::string(name.text) + "\" belongs to another document");
}

// Memory handed out in order from large blocks, all given back together when
// the arena goes: nothing is freed piece by piece.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        while (last_ != nullptr) {
            Block* previous = last_->previous;
            ::operator delete(last_);
            last_ = previous;
        }
    }

    void* allocate(std::size_t size, std::size_t alignment) {
        std::size_t padding =
            (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        if (next_ == nullptr || padding + size > static_cast<std::size_t>(end_ - next_)) {
            if (size > kLargestBlockBytes / 4) return allocate_alone(size);
            add_block(std::max(size + alignment, next_block_bytes_));
            next_block_bytes_ = std::min(next_block_bytes_ * 2, kLargestBlockBytes);
            padding = (alignment - reinterpret_cast<std::uintptr_t>(next_) % alignment) % alignment;
        }
        char* at = next_ + padding;
        next_ = at + size;
        return at;
    }

private:
    // Each block starts with this header; its room follows.
    struct alignas(std::max_align_t) Block {
        Block* previous;
    };

    // Blocks grow from small (a small document costs little) to the largest size.
    static constexpr std::size_t kFirstBlockBytes = std::size_t(16) << 10;
    static constexpr std::size_t kLargestBlockBytes = std::size_t(1) << 20;

    static Block* new_block(std::size_t room) {
        if (room > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
        return static_cast<Block*>(::operator new(sizeof(Block) + room));
    }

    void add_block(std::size_t room) {
        Block* block = new_block(room);
        block->previous = last_;
        last_ = block;
        next_ = reinterpret_cast<char*>(block + 1);
        end_ = next_ + room;
    }

    // A large request gets a block of its own, kept behind the current one so
    // that the room left there stays in use.
    void* allocate_alone(std::size_t size) {
        Block* block = new_block(size);
        if (last_ == nullptr) {
            block->previous = nullptr;
            last_ = block;
        } else {
            block->previous = last_->previous;
            last_->previous = block;
        }
        return block + 1;
    }

    Block* last_ = nullptr;
    char* next_ = nullptr; // free room of the last block, up to end_
    char* end_ = nullptr;
    std::size_t next_block_bytes_ = kFirstBlockBytes;
};

// Mixes the bytes eight at a time (names and indentation are short).
std::size_t hash_of(std::string_view bytes) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = bytes.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    }
    std::uint64_t rest = 0;
    for (unsigned shift = 0; at < bytes.size(); ++at, shift += 8)
        rest |= std::uint64_t(static_cast<unsigned char>(bytes[at])) << shift;
    hash = (hash ^ rest) * kMultiplier;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

std::string_view key_of(const Name* name) {
    return name->text;
}
std::string_view key_of(Text text) {
    return text.view();
}
bool is_set(const Name* name) {
    return name != nullptr;
}
bool is_set(Text text) {
    return text.present();
}

// Values looked up by their text (a name, or a stored text): open addressing,
// at most half full.
template <typename Value> class InternTable {
public:
    // The value whose text is `key`, or an unset value.
    Value find(std::string_view key, std::size_t hash) const {
        if (slots_.empty()) return Value();
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (!is_set(slot.value)) return Value();
            if (slot.hash == hash && key_of(slot.value) == key) return slot.value;
        }
    }

    // How many values the table holds.
    std::size_t size() const { return count_; }

    // Adds `value`, whose text is not in the table yet.
    void insert(Value value, std::size_t hash) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(slots_, {hash, value});
        ++count_;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        Value value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }

    static void place(std::vector<Slot>& slots, const Slot& slot) {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = slot.hash & mask;
        while (is_set(slots[i].value))
            i = (i + 1) & mask;
        slots[i] = slot;
    }

    void grow() {
        std::vector<Slot> larger(slots_.empty() ? 64 : slots_.size() * 2);
        for (const Slot& slot : slots_)
            if (is_set(slot.value)) place(larger, slot);
        slots_.swap(larger);
    }

    std::vector<Slot> slots_; // a power of two in size, or empty
    std::size_t count_ = 0;
};

// Whitespace-only texts up to this length are held once per document.
constexpr std::size_t kLongestSharedText = 64;

} // namespace

// Everything a document's tree is made of.
class Storage {
public:
    const Name& name(std::string_view text) {
        const std::size_t hash = hash_of(text);
        if (const Name* known = names_.find(text, hash)) return *known;
        char* bytes = static_cast<char*>(bytes_.allocate(std::max<std::size_t>(text.size(), 1), 1));
        if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
        Name* made = new (objects_.allocate(sizeof(Name), alignof(Name)))
            Name{std::string_view(bytes, text.size()), names_.size(), this};
        names_.insert(made, hash);
        return *made;
    }

    Text text(std::string_view bytes) {
        if (bytes.size() > kLongestSharedText) return store(bytes);
        // A file's indentation repeats: most whitespace texts equal the last
        // one of their length.
        Text& recent = recent_whitespace_[bytes.size()];
        if (recent.present() && recent.view() == bytes) return recent;
        if (!text::is_xml_space(bytes)) return store(bytes);
        const std::size_t hash = hash_of(bytes);
        Text known = whitespace_.find(bytes, hash);
        if (!known.present()) {
            known = store(bytes, whitespace_.size());
            whitespace_.insert(known, hash);
        }
        recent = known;
        return known;
    }

    Element* element(const Name& tag) {
        return new (objects_.allocate(sizeof(Element), alignof(Element))) Element(tag);
    }

    static void append(Element* parent, Element* child) {
        Element* last = parent->last_child_;
        if (last == nullptr) {
            child->next_ = child;
        } else {
            child->next_ = last->next_;
            last->next_ = child;
        }
        parent->last_child_ = child;
    }

    // Puts `replacement` (a new element, in no tree) where `old` is among the
    // children of `parent`, with `old`'s tail. `old` and its subtree stay in
    // the storage but are no longer in the tree.
    static void replace(Element* parent, Element* old, Element* replacement) {
        Element* before = parent->last_child_;
        while (before->next_ != old)
            before = before->next_;
        replacement->next_ = old->next_ == old ? replacement : old->next_;
        before->next_ = replacement;
        if (parent->last_child_ == old) parent->last_child_ = replacement;
        replacement->tail_ = old->tail_;
    }

    static void set_text(Element* element, Text text) { element->text_ = text; }
    static void set_tail(Element* element, Text tail) { element->tail_ = tail; }

    void set_attributes(Element* element,
                        std::span<const std::pair<const Name*, std::string_view>> attributes) {
        if (attributes.empty()) return;
        auto* made = static_cast<Attribute*>(
            objects_.allocate(sizeof(Attribute) * (attributes.size() + 1), alignof(Attribute)));
        for (std::size_t i = 0; i < attributes.size(); ++i)
            new (made + i) Attribute{attributes[i].first, text(attributes[i].second)};
        new (made + attributes.size()) Attribute{nullptr, Text()};
        element->attributes_ = made;
    }

private:
    // In the form that Text reads: twice the length (plus one for a shared
    // text), the shared text's number, then the bytes.
    Text store(std::string_view bytes, std::size_t shared_number = Text::kNotShared) {
        constexpr std::size_t kLongestNumber = (sizeof(std::size_t) * 8 + 6) / 7;
        if (bytes.size() > SIZE_MAX / 2 - 2 * kLongestNumber) throw std::bad_alloc();
        const bool shared = shared_number != Text::kNotShared;
        unsigned char header[2 * kLongestNumber];
        std::size_t header_size = put_number(header, bytes.size() * 2 + (shared ? 1 : 0));
        if (shared) header_size += put_number(header + header_size, shared_number);
        char* stored = static_cast<char*>(bytes_.allocate(header_size + bytes.size(), 1));
        std::memcpy(stored, header, header_size);
        if (!bytes.empty()) std::memcpy(stored + header_size, bytes.data(), bytes.size());
        return Text(stored);
    }

    // Writes `number` 7 bits a byte, low bits first, the top bit set on every
    // byte but the last; returns how many bytes it took.
    static std::size_t put_number(unsigned char* out, std::size_t number) {
        std::size_t size = 0;
        do {
            out[size] = static_cast<unsigned char>(number & 0x7Fu);
            number >>= 7;
            if (number != 0) out[size] |= 0x80u;
            ++size;
        } while (number != 0);
        return size;
    }

    Arena objects_; // elements, names, attribute lists
    Arena bytes_;   // the bytes of names and texts
    InternTable<const Name*> names_;
    InternTable<Text> whitespace_;
    std::array<Text, kLongestSharedText + 1> recent_whitespace_{}; // by length
};

Document::Document() : storage_(std::make_unique<Storage>()) {}
Document::Document(Document&& other) noexcept
    : storage_(std::move(other.storage_)), root_(std::exchange(other.root_, nullptr)) {}
Document& Document::operator=(Document&& other) noexcept {
    storage_ = std::move(other.storage_);
    root_ = std::exchange(other.root_, nullptr);
    return *this;
}
Document::~Document() = default;

Element* Document::make_root(std::string_view tag) {
    return make_root(name(tag));
}

Element* Document::make_root(const Name& tag) {
    if (root_ != nullptr) throw Failure("the document already has a root element");
    require_same_document(tag, storage_.get());
    root_ = storage_->element(tag);
    return root_;
}

const Name& Document::name(std::string_view text) {
    return storage_->name(text);
}

Element* find_child(const Element* element, std::string_view tag) {
    require(element, "search the children");
    for (Element* child : element->children())
        if (child->tag() == tag) return child;
    return nullptr;
}

std::vector<Element*> find_children(const Element* element, std::string_view tag) {
    require(element, "search the children");
    std::vector<Element*> found;
    for (Element* child : element->children())
        if (child->tag() == tag) found.push_back(child);
    return found;
}

Element* child_at(const Element* element, std::size_t position) {
    require(element, "take a child");
    std::size_t index = 0;
    for (Element* child : element->children())
        if (index++ == position) return child;
    throw Failure("the element <" + std::string(element->tag()) +
                  "> has no child element at position " + std::to_string(position));
}

std::size_t child_count(const Element* element) {
    require(element, "count the children");
    const Children children = element->children();
    return static_cast<std::size_t>(std::distance(children.begin(), children.end()));
}

Element* append_child(Element* parent, std::string_view tag) {
    require(parent, "append a child");
    return append_child(parent, parent->tag_name().storage->name(tag));
}

Element* append_child(Element* parent, const Name& tag) {
    require(parent, "append a child");
    require_same_document(tag, parent->tag_name().storage);
    Element* child = tag.storage->element(tag);
    Storage::append(parent, child);
    return child;
}

Element* replace_child(Element* parent, Element* old, std::string_view tag) {
    require(parent, "replace a child");
    if (old == nullptr) throw Failure("cannot replace a missing element");
    bool found = false;
    for (const Element* child : parent->children())
        found = found || child == old;
    if (!found)
        throw Failure("the element <" + std::string(old->tag()) + "> is not a child of <" +
                      std::string(parent->tag()) + ">");
    Storage* storage = parent->tag_name().storage;
    Element* replacement = storage->element(storage->name(tag));
    Storage::replace(parent, old, replacement);
    return replacement;
}

std::optional<std::string_view> get_text(const Element* element) {
    require(element, "read the text");
    return element->text();
}

void set_text(Element* element, std::string_view text) {
    require(element, "set the text");
    Storage::set_text(element, element->tag_name().storage->text(text));
}

void set_tail(Element* element, std::string_view tail) {
    require(element, "set the tail");
    Storage::set_tail(element, element->tag_name().storage->text(tail));
}

void set_attributes(Element* element,
                    std::span<const std::pair<const Name*, std::string_view>> attributes) {
    require(element, "set the attributes");
    for (const auto& attribute : attributes)
        require_same_document(*attribute.first, element->tag_name().storage);
    element->tag_name().storage->set_attributes(element, attributes);
}

} // namespace frustum_sync::tree
