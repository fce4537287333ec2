// Saving the view-group file in its fixed output form.
//
// The document is serialised as the declaration, then the root element written
// by the element rule, UTF-8 without byte-order mark, every LF written as CR LF.
// A first pass over the tree chooses the prefixes of namespaces (all their
// declarations go on the root), writes out each name of the document once with
// its prefix, measures the depth and makes everything the writing needs: after it, writing
// allocates nothing, so the same writing serves the in-place rewrite of the file. Output is
// gathered in a buffer of kSavePieceBytes bytes and goes to its sink whenever the buffer is full;
// counting the output's exact size is the same walk with a sink that only adds up. Both passes walk
// the tree with an explicit stack, so any depth is fine.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "viewgroups/file_replace.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::viewgroups {

using tree::Attribute;
using tree::Element;
namespace {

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

// How a name is written, made once per name of the document: the start of a
// start tag ("<" and the name), the end tag, and the start of an attribute
// (a space, the name, "=" and the opening quote).
struct WrittenName {
    std::string start_tag;
    std::string end_tag;
    std::string attribute;
};

// What the writing needs, made before any byte goes out: how each name is
// written, the namespace declarations, the depth of the tree for the stack of
// open elements.
struct Plan {
    std::vector<WrittenName> names; // by the name's number in its document
    std::vector<std::pair<std::string, std::string_view>> declarations; // sorted by prefix
    std::size_t depth = 0; // elements on the longest path from the root
};

// Gives every namespace its prefix in document order (an element's tag before
// its attribute names), writes out every name used, and measures the depth.
Plan make_plan(const Element& root) {
    Plan plan;
    Prefixes prefixes;
    std::vector<bool> written; // by name number: in plan.names already
    const auto use = [&](const tree::Name& name) {
        if (name.number < written.size() && written[name.number]) return;
        if (name.number >= written.size()) {
            written.resize(name.number + 1);
            plan.names.resize(name.number + 1);
        }
        written[name.number] = true;
        const SplitName split = split_name(name.text);
        std::string full;
        if (!split.namespace_name.empty()) {
            full = prefixes.use(split.namespace_name);
            full += ':';
        }
        full.append(split.local);
        WrittenName& out = plan.names[name.number];
        out.start_tag = "<" + full;
        out.end_tag = "</" + full + ">";
        out.attribute = " " + full + "=\"";
    };
    struct Pending {
        const Element* element;
        std::size_t depth;
    };
    std::vector<Pending> pending{{&root, 1}};
    std::vector<const Element*> children;
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const Element* element = next.element;
        plan.depth = std::max(plan.depth, next.depth);
        use(element->tag_name());
        for (const Attribute& attribute : element->attributes())
            use(*attribute.name);
        children.assign(element->children().begin(), element->children().end());
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back({*child, next.depth + 1});
    }
    plan.declarations = prefixes.declarations();
    return plan;
}

// Adds up the sizes of the pieces; keeps nothing.
class CountingOutput {
public:
    void put(std::string_view piece) { size_ += piece.size(); }
    void put(char) { ++size_; }
    std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};

// Gathers pieces in a buffer of fixed size and hands it to the sink when full.
class BufferedOutput {
public:
    BufferedOutput(char* buffer, std::size_t capacity, ByteSink& sink)
        : buffer_(buffer), capacity_(capacity), sink_(sink) {}

    void put(std::string_view piece) {
        if (piece.size() > capacity_ - used_) {
            flush();
            if (piece.size() >= capacity_) { // too large to gather: straight through
                sink_.write(piece);
                return;
            }
        }
        std::memcpy(buffer_ + used_, piece.data(), piece.size());
        used_ += piece.size();
    }
    void put(char c) {
        if (used_ == capacity_) flush();
        buffer_[used_++] = c;
    }
    void flush() {
        if (used_ > 0) sink_.write(std::string_view(buffer_, used_));
        used_ = 0;
    }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    ByteSink& sink_;
};

// For each byte, what it is written as: empty for the byte itself.
using Replacements = std::array<std::string_view, 256>;

// Texts and tails: markup characters escaped, every LF written as CR LF.
constexpr Replacements text_replacements() {
    Replacements table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['\n'] = "\r\n";
    return table;
}

// Attribute values: also the quote and the white space that a reader would
// otherwise normalise away.
constexpr Replacements attribute_replacements() {
    Replacements table = text_replacements();
    table['"'] = "&quot;";
    table['\r'] = "&#13;";
    table['\n'] = "&#10;";
    table['\t'] = "&#09;";
    return table;
}

constexpr Replacements kTextReplacements = text_replacements();
constexpr Replacements kAttributeReplacements = attribute_replacements();

template <typename Output> class Writer {
public:
    Writer(Output& out, const Plan& plan) : out_(out), plan_(plan) {}

    // The start tag, and the text when the element has content; false when the
    // element was written in the short form and has nothing more to come.
    bool open(const Element& element, bool is_root) {
        out_.put(written(element).start_tag);
        if (is_root) {
            for (const auto& [prefix, namespace_name] : plan_.declarations) {
                out_.put(" xmlns:");
                out_.put(prefix);
                out_.put("=\"");
                put_escaped(namespace_name, kAttributeReplacements);
                out_.put('"');
            }
        }
        for (const Attribute& attribute : element.attributes()) {
            out_.put(plan_.names[attribute.name->number].attribute);
            put_escaped(attribute.value.view(), kAttributeReplacements);
            out_.put('"');
        }
        const std::string_view text = element.stored_text().view();
        if (!text.empty() || !element.children().empty()) {
            out_.put('>');
            put_escaped(text, kTextReplacements);
            return true;
        }
        out_.put(" />");
        return false;
    }

    void close(const Element& element) { out_.put(written(element).end_tag); }

    void tail(const Element& element) {
        put_escaped(element.stored_tail().view(), kTextReplacements);
    }

private:
    const WrittenName& written(const Element& element) const {
        return plan_.names[element.tag_name().number];
    }

    // Puts `value`, each byte that `replacements` maps to a non-empty text
    // written as that text, runs of other bytes put whole.
    void put_escaped(std::string_view value, const Replacements& replacements) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string_view escaped = replacements[static_cast<unsigned char>(value[i])];
            if (escaped.empty()) continue;
            out_.put(value.substr(start, i - start));
            out_.put(escaped);
            start = i + 1;
        }
        out_.put(value.substr(start));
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
        : root_(root_of(document)), plan_(make_plan(root_)),
          buffer_(std::make_unique<char[]>(kSavePieceBytes)) {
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

void save_view_group_file(const ViewGroupDocument& document, const std::string& path) {
    // Everything that can fail in the serialisation is done before the file is
    // touched.
    const DocumentContent content(document);
    replace_file_content(path, content);
}

} // namespace frustum_sync::viewgroups
