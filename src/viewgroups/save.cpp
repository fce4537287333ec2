// Saving the view-group file in its fixed output form.
//
// The document is serialised as the declaration, then the root element written
// by the element rule, UTF-8 without byte-order mark, every LF written as CR LF.
// Prefixes for namespaces are chosen in a first pass over the tree, and all
// their declarations go on the root. Both passes walk the tree with an explicit
// stack, so any depth is fine. The file gets the output in pieces of about
// kSavePiece bytes as it is produced, so that the whole output is never held in
// memory beside the document.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "viewgroups/file_replace.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::viewgroups {
namespace {

constexpr std::string_view kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\r\n";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// How much output is gathered before it goes to the file.
constexpr std::size_t kSavePiece = std::size_t(1) << 20;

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
    void use(std::string_view namespace_name) {
        if (namespace_name.empty() || prefixes_.count(namespace_name) != 0) return;
        if (namespace_name == kXmlNamespace) {
            prefixes_.emplace(namespace_name, "xml"); // always bound, never declared
            return;
        }
        std::string prefix = "ns" + std::to_string(declarations_.size());
        for (const CustomaryPrefix& customary : kCustomaryPrefixes)
            if (customary.namespace_name == namespace_name) prefix = customary.prefix;
        prefixes_.emplace(namespace_name, prefix);
        declarations_.emplace_back(std::move(prefix), namespace_name);
    }

    const std::string& prefix_of(std::string_view namespace_name) const {
        return prefixes_.at(namespace_name);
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

// Gives every namespace its prefix in document order (an element's tag before
// its attribute names) and estimates the size of the output.
std::size_t assign_prefixes(const Element& root, Prefixes& prefixes) {
    std::size_t size = kDeclaration.size();
    std::vector<const Element*> pending{&root};
    while (!pending.empty()) {
        const Element* element = pending.back();
        pending.pop_back();
        prefixes.use(split_name(element->tag).namespace_name);
        size += 2 * element->tag.size() + 6;
        for (const Attribute& attribute : element->attributes) {
            prefixes.use(split_name(attribute.name).namespace_name);
            size += attribute.name.size() + attribute.value.size() + 4;
        }
        if (element->text) size += element->text->size();
        if (element->tail) size += element->tail->size();
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return size + size / 16; // room for escapes and CR LF
}

class Writer {
public:
    Writer(std::string& out, const Prefixes& prefixes) : out_(out), prefixes_(prefixes) {}

    // The start tag, and the text when the element has content; false when the
    // element was written in the short form and has nothing more to come.
    bool open(const Element& element, bool is_root) {
        out_ += '<';
        name(element.tag);
        if (is_root) {
            for (const auto& [prefix, namespace_name] : prefixes_.declarations()) {
                out_ += " xmlns:";
                out_ += prefix;
                out_ += "=\"";
                attribute_value(namespace_name);
                out_ += '"';
            }
        }
        for (const Attribute& attribute : element.attributes) {
            out_ += ' ';
            name(attribute.name);
            out_ += "=\"";
            attribute_value(attribute.value);
            out_ += '"';
        }
        if ((element.text && !element.text->empty()) || !element.children.empty()) {
            out_ += '>';
            if (element.text) text(*element.text);
            return true;
        }
        out_ += " />";
        return false;
    }

    void close(const Element& element) {
        out_ += "</";
        name(element.tag);
        out_ += '>';
    }

    void tail(const Element& element) {
        if (element.tail) text(*element.tail);
    }

private:
    void name(std::string_view full) {
        const SplitName split = split_name(full);
        if (!split.namespace_name.empty()) {
            out_ += prefixes_.prefix_of(split.namespace_name);
            out_ += ':';
        }
        out_ += split.local;
    }

    // Texts and tails: markup characters escaped, every LF written as CR LF.
    static std::string_view text_replacement(char c) {
        switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\n':
            return "\r\n";
        default:
            return {};
        }
    }

    // Attribute values: also the quote and the white space that a reader
    // would otherwise normalise away.
    static std::string_view attribute_replacement(char c) {
        switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\r':
            return "&#13;";
        case '\n':
            return "&#10;";
        case '\t':
            return "&#09;";
        default:
            return {};
        }
    }

    void text(std::string_view value) { append_escaped(value, text_replacement); }
    void attribute_value(std::string_view value) { append_escaped(value, attribute_replacement); }

    // Appends `value`, each character that `replacement` maps to a non-empty
    // text written as that text, runs of other characters copied whole.
    void append_escaped(std::string_view value, std::string_view (*replacement)(char)) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string_view escaped = replacement(value[i]);
            if (escaped.empty()) continue;
            out_.append(value, start, i - start);
            out_ += escaped;
            start = i + 1;
        }
        out_.append(value, start);
    }

    std::string& out_;
    const Prefixes& prefixes_;
};

// Writes the whole document into `out`; `flush(out)` is called whenever `out`
// holds at least kSavePiece bytes, and may take them away.
template <typename Flush>
void write_document(const Element& root, const Prefixes& prefixes, std::string& out, Flush flush) {
    out += kDeclaration;

    Writer writer(out, prefixes);
    struct Open {
        const Element* element;
        std::size_t next_child;
    };
    std::vector<Open> open;
    if (writer.open(root, true)) open.push_back({&root, 0});
    while (!open.empty()) {
        if (out.size() >= kSavePiece) flush(out);
        Open& top = open.back();
        if (top.next_child < top.element->children.size()) {
            const Element& child = *top.element->children[top.next_child++];
            if (writer.open(child, false))
                open.push_back({&child, 0});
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
    if (!document.root) throw Failure("the view-group document to save has no root element");
    return *document.root;
}

} // namespace

std::string serialize_view_group_document(const ViewGroupDocument& document) {
    const Element& root = root_of(document);
    Prefixes prefixes;
    std::string out;
    out.reserve(assign_prefixes(root, prefixes));
    write_document(root, prefixes, out, [](std::string&) {});
    return out;
}

void save_view_group_file(const ViewGroupDocument& document, const std::string& path) {
    // Everything that can fail in the serialisation is done before the file is
    // touched.
    const Element& root = root_of(document);
    Prefixes prefixes;
    const std::size_t estimate = assign_prefixes(root, prefixes);
    replace_file_content(path, [&](const ContentPieceWriter& write) {
        std::string out;
        out.reserve(std::min(estimate, kSavePiece + kSavePiece / 8));
        write_document(root, prefixes, out, [&](std::string& pending) {
            write(pending);
            pending.clear();
        });
        if (!out.empty()) write(out);
    });
}

} // namespace frustum_sync::viewgroups
