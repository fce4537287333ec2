// Saving the view-group file in its fixed output form.
//
// The document is serialised as the declaration, then the root element written
// by the element rule, UTF-8 without byte-order mark, every LF written as CR LF.
// A first pass over the tree (the plan) chooses the prefixes of namespaces (all
// their declarations go on the root), writes out the markup of each name once
// with its prefix, escapes each of the document's shared texts (its
// indentation) once, and measures the depth: after it, writing allocates
// nothing, so the same writing serves the in-place rewrite of the file. Output
// is gathered in a buffer of kSavePieceBytes bytes that goes to its sink
// whenever the next piece does not fit; counting the output's exact size is the
// same walk with an output that only adds up. Both walk the tree with an
// explicit stack, so any depth is fine.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "files/save_policy.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::viewgroups {

using tree::Attribute;
using tree::Element;
namespace {

using files::ByteSink;
using files::FileContent;

constexpr std::string_view kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\r\n";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// How much output is gathered before it goes to the file.
constexpr std::size_t kSavePieceBytes = std::size_t(1) << 20;

struct CustomaryPrefix {
    std::string_view namespace_name;
    std::string_view prefix;
};

constexpr CustomaryPrefix kCustomaryPrefixes[] = {
    {"http://www.w3.org/2001/XMLSchema", "xs"},
    {"http://www.w3.org/2001/XMLSchema-instance", "xsi"},
    {"http://www.w3.org/1999/xhtml", "html"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"http://schemas.xmlsoap.org/wsdl/", "wsdl"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
};

struct SplitName {
    std::string_view namespace_name; // empty when the name is in no namespace
    std::string_view local;
};

// "{namespace}local" -> namespace and local name; any other name stands alone.
SplitName split_name(std::string_view name) {
    if (name.empty() || name[0] != '{') return {{}, name};
    const std::size_t close = name.rfind('}');
    if (close == std::string_view::npos) return {{}, name};
    return {name.substr(1, close - 1), name.substr(close + 1)};
}

// The prefix of every namespace in use, given in order of first use.
class Prefixes {
public:
    // The prefix of `namespace_name`, given now if it has none yet.
    const std::string& use(std::string_view namespace_name) {
        if (const auto known = prefixes_.find(namespace_name); known != prefixes_.end())
            return known->second;
        if (namespace_name == kXmlNamespace) // always bound, never declared
            return prefixes_.emplace(namespace_name, "xml").first->second;
        std::string prefix = "ns" + std::to_string(declarations_.size());
        for (const CustomaryPrefix& customary : kCustomaryPrefixes)
            if (customary.namespace_name == namespace_name) prefix = customary.prefix;
        declarations_.emplace_back(prefix, namespace_name);
        return prefixes_.emplace(namespace_name, std::move(prefix)).first->second;
    }

    // (prefix, namespace) pairs to declare, sorted by prefix character by character.
    std::vector<std::pair<std::string, std::string_view>> declarations() const {
        auto sorted = declarations_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::unordered_map<std::string_view, std::string> prefixes_;
    std::vector<std::pair<std::string, std::string_view>> declarations_;
};

// How a kind of value is escaped: for each byte, what it is written as;
// empty for a byte written as itself.
struct Escaping {
    std::array<std::string_view, 256> replacements;

    constexpr void replace(char c, std::string_view text) {
        replacements[static_cast<unsigned char>(c)] = text;
    }
};

// Texts and tails: markup characters escaped, every LF written as CR LF.
constexpr Escaping text_escaping() {
    Escaping escaping{};
    escaping.replace('&', "&amp;");
    escaping.replace('<', "&lt;");
    escaping.replace('>', "&gt;");
    escaping.replace('\n', "\r\n");
    return escaping;
}

// Attribute values: also the quote and the white space that a reader would
// otherwise normalise away.
constexpr Escaping attribute_escaping() {
    Escaping escaping = text_escaping();
    escaping.replace('"', "&quot;");
    escaping.replace('\r', "&#13;");
    escaping.replace('\n', "&#10;");
    escaping.replace('\t', "&#09;");
    return escaping;
}

constexpr Escaping kTextEscaping = text_escaping();
constexpr Escaping kAttributeEscaping = attribute_escaping();

// Writes `value` to `out` as `escaping` says: the runs of bytes that stay as
// they are, each followed by the replacement of the byte that ends it. The
// count of the output's size and the writing both go through here.
template <typename Output>
void put_escaped(Output& out, std::string_view value, const Escaping& escaping) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view replaced =
            escaping.replacements[static_cast<unsigned char>(value[i])];
        if (replaced.empty()) continue;
        if (i > run) out.put(value.substr(run, i - run));
        out.put(replaced);
        run = i + 1;
    }
    // Nothing is put for an empty run: an empty value may have no bytes at all.
    if (run < value.size()) out.put(value.substr(run));
}

// A piece of markup that the writing puts again and again (the start of a
// start tag, an end tag, the start of an attribute, an escaped shared text):
// where it starts in the plan's markup, and its size.
struct Markup {
    std::size_t offset;
    std::size_t size;
};

// How a name is written, made once per name of the document: the start of a
// start tag ("<" and the name), the end tag, and the start of an attribute (a
// space, the name, "=" and the opening quote).
struct WrittenName {
    Markup start_tag;
    Markup end_tag;
    Markup attribute;
};

// What the writing needs, made before any byte goes out: how each name is
// written, each shared text escaped, the namespace declarations, the depth of
// the tree for the stack of open elements.
struct Plan {
    std::string markup;             // the pieces of every WrittenName and shared text
    std::vector<WrittenName> names; // by the name's number in its document
    // The document's shared texts (its indentation, mostly), escaped once
    // here for all the places that hold them; by the text's shared number.
    std::vector<Markup> shared_texts;
    std::vector<std::pair<std::string, std::string_view>> declarations; // sorted by prefix
    std::size_t depth = 0; // elements on the longest path from the root, the root included

    Markup add_markup(std::initializer_list<std::string_view> parts) {
        const std::size_t offset = markup.size();
        for (const std::string_view part : parts)
            markup.append(part);
        return finish_markup(offset);
    }

    Markup add_escaped_text(std::string_view text);

    // The markup added since `offset`.
    Markup finish_markup(std::size_t offset) { return {offset, markup.size() - offset}; }
};

// Appends to a string: the plan escapes its shared texts into its markup.
class AppendingOutput {
public:
    explicit AppendingOutput(std::string& out) : out_(out) {}
    void put(std::string_view piece) { out_.append(piece); }

private:
    std::string& out_;
};

Markup Plan::add_escaped_text(std::string_view text) {
    const std::size_t offset = markup.size();
    AppendingOutput out(markup);
    put_escaped(out, text, kTextEscaping);
    return finish_markup(offset);
}

// Gives every namespace its prefix in document order (an element's tag before
// its attribute names), writes out every name used, escapes every shared text
// used, and measures the depth.
class PlanMaker {
public:
    Plan make(const Element& root) {
        // Document order: each element, then its children.
        use_all_of(root);
        plan_.depth = 1;
        std::vector<tree::Children::iterator> path{root.children().begin()};
        while (!path.empty()) {
            tree::Children::iterator& next = path.back();
            if (next == tree::Children::iterator()) {
                path.pop_back();
                continue;
            }
            const Element& element = **next++;
            use_all_of(element);
            plan_.depth = std::max(plan_.depth, path.size() + 1);
            if (!element.children().empty()) path.push_back(element.children().begin());
        }
        plan_.declarations = prefixes_.declarations();
        return std::move(plan_);
    }

private:
    void use_all_of(const Element& element) {
        use(element.tag_name());
        for (const Attribute& attribute : element.attributes())
            use(*attribute.name);
        use(element.stored_text());
        use(element.stored_tail());
    }

    void use(const tree::Name& name) {
        if (name.number >= names_done_.size() || !names_done_[name.number]) add(name);
    }

    void use(const tree::Text& text) {
        const std::size_t number = text.shared_number();
        if (number != tree::Text::kNotShared &&
            (number >= texts_done_.size() || !texts_done_[number]))
            add(text, number);
    }

    void add(const tree::Name& name) {
        if (name.number >= names_done_.size()) {
            names_done_.resize(name.number + 1);
            plan_.names.resize(name.number + 1);
        }
        names_done_[name.number] = true;
        const SplitName split = split_name(name.text);
        std::string full;
        if (!split.namespace_name.empty()) {
            full = prefixes_.use(split.namespace_name);
            full += ':';
        }
        full.append(split.local);
        WrittenName& out = plan_.names[name.number];
        out.start_tag = plan_.add_markup({"<", full});
        out.end_tag = plan_.add_markup({"</", full, ">"});
        out.attribute = plan_.add_markup({" ", full, "=\""});
    }

    void add(const tree::Text& text, std::size_t number) {
        if (number >= texts_done_.size()) {
            texts_done_.resize(number + 1);
            plan_.shared_texts.resize(number + 1);
        }
        texts_done_[number] = true;
        plan_.shared_texts[number] = plan_.add_escaped_text(text.view());
    }

    Plan plan_;
    Prefixes prefixes_;
    std::vector<char> names_done_; // by name number: in plan_.names already
    std::vector<char> texts_done_; // by shared text number: in plan_.shared_texts already
};

// Adds up the sizes of the pieces; keeps nothing.
class CountingOutput {
public:
    void put(std::string_view piece) { size_ += piece.size(); }
    void put(char) { ++size_; }
    std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};

// Gathers pieces in a buffer of fixed size and hands it to the sink when it
// has no room for the next one.
class BufferedOutput {
public:
    BufferedOutput(char* buffer, std::size_t capacity, ByteSink& sink)
        : buffer_(buffer), end_(buffer + capacity), next_(buffer), sink_(sink) {}

    void put(std::string_view piece) {
        if (piece.size() > room()) return put_after_flush(piece);
        std::memcpy(next_, piece.data(), piece.size());
        next_ += piece.size();
    }

    void put(char c) {
        if (next_ == end_) flush();
        *next_++ = c;
    }

    void flush() {
        // next_ only moves forward from buffer_, so the difference is never negative.
        if (next_ != buffer_)
            sink_.write(std::string_view(buffer_, static_cast<std::size_t>(next_ - buffer_)));
        next_ = buffer_;
    }

private:
    // A piece for which the buffer has no room left.
    void put_after_flush(std::string_view piece) {
        flush();
        if (piece.size() >= capacity()) { // too large to gather: straight through
            sink_.write(piece);
            return;
        }
        std::memcpy(next_, piece.data(), piece.size());
        next_ += piece.size();
    }

    std::size_t capacity() const { return static_cast<std::size_t>(end_ - buffer_); }
    std::size_t room() const { return static_cast<std::size_t>(end_ - next_); }

    char* const buffer_;
    char* const end_;
    char* next_; // where the next byte goes
    ByteSink& sink_;
};

template <typename Output> class Writer {
public:
    Writer(Output& out, const Plan& plan) : out_(out), plan_(plan) {}

    // The start tag, and the text when the element has content; false when the
    // element was written in the short form and has nothing more to come.
    bool open(const Element& element, bool is_root) {
        const tree::Text& text = element.stored_text();
        const bool has_content = !text.view().empty() || !element.children().empty();
        const std::span<const Attribute> attributes = element.attributes();
        put(written(element).start_tag);
        if (is_root) {
            for (const auto& [prefix, namespace_name] : plan_.declarations) {
                out_.put(" xmlns:");
                out_.put(prefix);
                out_.put("=\"");
                put_escaped(out_, namespace_name, kAttributeEscaping);
                out_.put('"');
            }
        }
        for (const Attribute& attribute : attributes) {
            put(plan_.names[attribute.name->number].attribute);
            put_escaped(out_, attribute.value.view(), kAttributeEscaping);
            out_.put('"');
        }
        if (has_content) {
            out_.put('>');
            put_text(text);
            return true;
        }
        out_.put(' ');
        out_.put('/');
        out_.put('>');
        return false;
    }

    void close(const Element& element) { put(written(element).end_tag); }

    void tail(const Element& element) { put_text(element.stored_tail()); }

private:
    void put(const Markup& markup) {
        out_.put(std::string_view(plan_.markup.data() + markup.offset, markup.size));
    }

    // A text or tail: a shared one as escaped in the plan.
    void put_text(const tree::Text& text) {
        const std::size_t number = text.shared_number();
        if (number != tree::Text::kNotShared) return put(plan_.shared_texts[number]);
        put_escaped(out_, text.view(), kTextEscaping);
    }

    const WrittenName& written(const Element& element) const {
        return plan_.names[element.tag_name().number];
    }

    Output& out_;
    const Plan& plan_;
};

struct OpenElement {
    const Element* element;
    tree::Children::iterator next_child;
};

// Writes the whole document to `out`. `open` has room for the plan's depth,
// so nothing is allocated here.
template <typename Output>
void write_document(const Element& root, const Plan& plan, std::vector<OpenElement>& open,
                    Output& out) {
    out.put(kDeclaration);
    Writer<Output> writer(out, plan);
    open.clear();
    if (writer.open(root, true)) open.push_back({&root, root.children().begin()});
    while (!open.empty()) {
        OpenElement& top = open.back();
        if (top.next_child != tree::Children::iterator()) {
            const Element& child = **top.next_child++;
            if (writer.open(child, false))
                open.push_back({&child, child.children().begin()});
            else
                writer.tail(child);
            continue;
        }
        const Element& closed = *top.element;
        open.pop_back();
        writer.close(closed);
        // Nothing follows the root's end tag.
        if (!open.empty()) writer.tail(closed);
    }
}

const Element& root_of(const ViewGroupDocument& document) {
    if (document.root() == nullptr)
        throw Failure("the view-group document to save has no root element");
    return *document.root();
}

// The serialised document as the content of a file: everything the writing
// needs is made here.
class DocumentContent final : public FileContent {
public:
    explicit DocumentContent(const ViewGroupDocument& document)
        : root_(root_of(document)), plan_(PlanMaker().make(root_)),
          // Not filled ahead: only bytes that the writing put there are read,
          // and a small document touches only the start of it.
          buffer_(std::make_unique_for_overwrite<char[]>(kSavePieceBytes)) {
        open_.reserve(plan_.depth);
    }

    std::uint64_t size() const override {
        CountingOutput out;
        write_document(root_, plan_, open_, out);
        return out.size();
    }

    void write(ByteSink& sink) const override {
        BufferedOutput out(buffer_.get(), kSavePieceBytes, sink);
        write_document(root_, plan_, open_, out);
        out.flush();
    }

private:
    const Element& root_;
    Plan plan_;
    std::unique_ptr<char[]> buffer_;
    mutable std::vector<OpenElement> open_; // the stack of the walk, made ahead
};

class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(std::string_view piece) override { out_ += piece; }

private:
    std::string& out_;
};

} // namespace

std::string serialize_view_group_document(const ViewGroupDocument& document) {
    const DocumentContent content(document);
    std::string out;
    out.reserve(static_cast<std::size_t>(content.size()));
    StringSink sink(out);
    content.write(sink);
    return out;
}

std::uint64_t serialized_size(const ViewGroupDocument& document) {
    return DocumentContent(document).size();
}

void save_view_group_file(const ViewGroupDocument& document, const std::string& path) {
    // Everything that can fail in the serialisation is done before the file is
    // touched.
    const DocumentContent content(document);
    files::replace_file_content(path, content);
}

} // namespace frustum_sync::viewgroups
