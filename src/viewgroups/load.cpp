// Loading the view-group file with the expat XML reader.
//
// Expat decodes, checks well-formedness, expands entities and normalises line
// ends and attribute values; the handlers below build the element tree without
// recursion (an explicit list of open elements) and add the checks that expat
// leaves out:
// - an unknown encoding name is looked up among the single-byte sets of
//   text/codepages.h; a UTF-16 document that names any of them fails;
// - UTF-16 surrogates must come in pairs (expat takes a lead surrogate with
//   whatever unit follows it);
// - references to undeclared entities fail also where expat lets them through
//   (documents with an external subset or a parameter-entity reference): in
//   content through the skipped-entity handler, in attribute values and
//   attribute defaults by checking the raw start tags and literals;
// - references to external entities fail, and nothing is ever fetched;
// - entity references may not nest deeper than kMaxEntityNesting, since expat
//   expands nested entities by recursion.
// Handlers never throw through expat: a problem is recorded and parsing is
// stopped, and the load throws once expat has returned.
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "text/codepages.h"
#include "viewgroups/view_group_file.h"
#include "viewgroups/xml_encoding.h"
#include "viewgroups/xml_entities.h"

namespace frustum_sync::viewgroups {
namespace {

// Separates the namespace name from the local name in the names that expat
// reports. It can occur in neither: XML does not allow the character.
constexpr XML_Char kNamespaceSeparator = '\x01';

// How many bytes of the file go to expat at a time.
constexpr std::size_t kParsePiece = std::size_t(1) << 20;
static_assert(kParsePiece <= INT_MAX, "expat takes the length as an int");

// "{namespace}local" for a name in a namespace, the name itself otherwise.
std::string tag_from_expat(const XML_Char* name) {
    const std::string_view full(name);
    const std::size_t separator = full.find(kNamespaceSeparator);
    if (separator == std::string_view::npos) return std::string(full);
    std::string tag;
    tag.reserve(full.size() + 1);
    tag += '{';
    tag.append(full.substr(0, separator));
    tag += '}';
    tag.append(full.substr(separator + 1));
    return tag;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class Loader {
public:
    Loader(std::string_view bytes, const std::string& source)
        : bytes_(bytes), source_(source), initial_(detect_initial_encoding(bytes)) {
        encoding_.utf16 = initial_.utf16;
    }

    ViewGroupDocument run() {
        if (initial_.utf16 != ByteOrder::none) {
            if (const auto lone = find_lone_surrogate(bytes_, initial_))
                throw Failure(source_ + ":" + std::to_string(lone->line) + ":" +
                              std::to_string(lone->column) + ": unpaired UTF-16 surrogate");
        }

        parser_.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
        if (!parser_) throw Failure(source_ + ": not enough memory to load the file");
        XML_Parser parser = parser_.get();
        XML_SetUserData(parser, this);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser, on_start_element, on_end_element);
        XML_SetCharacterDataHandler(parser, on_character_data);
        XML_SetXmlDeclHandler(parser, on_xml_declaration);
        XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, this);
        XML_SetStartDoctypeDeclHandler(parser, on_start_doctype);
        XML_SetEntityDeclHandler(parser, on_entity_declaration);
        XML_SetAttlistDeclHandler(parser, on_attribute_declaration);
        XML_SetSkippedEntityHandler(parser, on_skipped_entity);
        XML_SetExternalEntityRefHandler(parser, on_external_entity);

        // Expat copies what it is given into a buffer of its own, so the file
        // goes in pieces: that buffer stays small instead of doubling the
        // file in memory.
        const char* data = bytes_.data();
        std::size_t remaining = bytes_.size();
        do {
            const std::size_t piece = std::min<std::size_t>(remaining, kParsePiece);
            remaining -= piece;
            if (XML_Parse(parser, data, static_cast<int>(piece), remaining == 0) != XML_STATUS_OK)
                report_parse_failure();
            data += piece;
        } while (remaining > 0);

        if (!error_.empty() || out_of_memory_) report_parse_failure();
        if (!document_.root) throw Failure(source_ + ": no element found");
        return std::move(document_);
    }

private:
    static Loader& self(void* data) { return *static_cast<Loader*>(data); }

    [[noreturn]] void report_parse_failure() {
        if (out_of_memory_) throw Failure(source_ + ": not enough memory to load the file");
        XML_Parser parser = parser_.get();
        // Where a handler stopped the parser, expat has moved on to the end of
        // the event; the position taken in the handler is its start.
        const bool stopped_here = error_line_ != 0;
        const XML_Size line = stopped_here ? error_line_ : XML_GetCurrentLineNumber(parser);
        XML_Size column =
            (stopped_here ? error_column_ : XML_GetCurrentColumnNumber(parser)) + 1; // from 1
        // Expat counts a byte-order mark as a character of the first line.
        if (line == 1 && initial_.bom_length > 0 && column > 1) --column;
        const XML_LChar* reader_message = XML_ErrorString(XML_GetErrorCode(parser));
        const std::string message = !error_.empty()             ? error_
                                    : reader_message != nullptr ? reader_message
                                                                : "not well-formed";
        throw Failure(source_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                      message);
    }

    // Records the first problem at the current event and stops the parser.
    void fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
            error_line_ = XML_GetCurrentLineNumber(parser_.get());
            error_column_ = XML_GetCurrentColumnNumber(parser_.get());
        }
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // Runs a handler's work unless parsing is being stopped; an exception
    // (only running out of memory can raise one) stops the parser instead of
    // travelling through expat.
    template <typename Work> void guarded(Work work) noexcept {
        if (stopping()) return;
        try {
            work();
        } catch (const std::exception&) {
            out_of_memory_ = true;
            XML_StopParser(parser_.get(), XML_FALSE);
        }
    }

    bool stopping() const { return out_of_memory_ || !error_.empty(); }

    static void XMLCALL on_start_element(void* data, const XML_Char* name, const XML_Char** atts) {
        Loader& loader = self(data);
        loader.guarded([&] { loader.start_element(name, atts); });
    }

    static void XMLCALL on_end_element(void* data, const XML_Char*) {
        Loader& loader = self(data);
        loader.guarded([&] {
            loader.flush_character_data();
            Element* closed = loader.open_.back();
            loader.open_.pop_back();
            // Character data after the root's end tag is never kept.
            loader.target_ = loader.open_.empty() ? nullptr : &closed->tail;
        });
    }

    static void XMLCALL on_character_data(void* data, const XML_Char* s, int length) {
        Loader& loader = self(data);
        loader.guarded([&] {
            if (loader.target_ == nullptr || length <= 0) return;
            loader.pending_.append(s, static_cast<std::size_t>(length));
        });
    }

    // Expat hands over one text or tail in several pieces (at each line end,
    // reference and comment); they are gathered in `pending_` and the whole
    // goes to its target at the next start or end tag, in a string of its exact
    // size.
    void flush_character_data() {
        if (pending_.empty()) return;
        target_->emplace(pending_);
        pending_.clear();
    }

    static void XMLCALL on_xml_declaration(void* data, const XML_Char*, const XML_Char* encoding,
                                           int) {
        // Keep track of the encoding of the raw bytes after the declaration
        // (a UTF-16 document stays UTF-16 or fails).
        Loader& loader = self(data);
        if (encoding == nullptr || loader.initial_.utf16 != ByteOrder::none) return;
        loader.encoding_.single_byte = equal_ignoring_case(encoding, "utf-8")
                                           ? nullptr
                                           : text::find_single_byte_charset(encoding);
    }

    static int XMLCALL on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding* info) {
        Loader& loader = self(data);
        int status = XML_STATUS_ERROR;
        loader.guarded([&] {
            if (loader.initial_.utf16 != ByteOrder::none) {
                loader.error_ = "the XML declaration names the encoding \"" + std::string(name) +
                                "\" in a UTF-16 document";
                return;
            }
            const text::ByteMap* map = text::find_single_byte_charset(name);
            if (map == nullptr) {
                loader.error_ = "unknown encoding \"" + std::string(name) + "\"";
                return;
            }
            // -1 marks a byte that the set leaves undefined: expat refuses it.
            for (int byte = 0; byte < 256; ++byte) {
                const char32_t cp = (*map)[static_cast<std::size_t>(byte)];
                info->map[byte] = cp == text::kUndefined ? -1 : static_cast<int>(cp);
            }
            info->data = nullptr;
            info->convert = nullptr;
            info->release = nullptr;
            loader.encoding_.single_byte = map;
            status = XML_STATUS_OK;
        });
        return status;
    }

    static void XMLCALL on_start_doctype(void* data, const XML_Char*, const XML_Char*,
                                         const XML_Char*, int) {
        self(data).doctype_seen_ = true;
    }

    static void XMLCALL on_entity_declaration(void* data, const XML_Char* name,
                                              int is_parameter_entity, const XML_Char* value,
                                              int value_length, const XML_Char*, const XML_Char*,
                                              const XML_Char*, const XML_Char*) {
        if (is_parameter_entity) return; // never expanded: nothing is read through them
        Loader& loader = self(data);
        loader.guarded([&] {
            std::string error = loader.entities_.declare(
                name, value, value == nullptr ? 0 : static_cast<std::size_t>(value_length));
            if (!error.empty()) loader.fail(std::move(error));
        });
    }

    static void XMLCALL on_attribute_declaration(void* data, const XML_Char*, const XML_Char*,
                                                 const XML_Char*, const XML_Char* default_value,
                                                 int) {
        if (default_value == nullptr) return;
        Loader& loader = self(data);
        loader.guarded([&] {
            // Expat reports the declaration at the default's literal; check the
            // references written in it.
            const XML_Index offset = XML_GetCurrentByteIndex(loader.parser_.get());
            if (offset < 0) return;
            const std::string_view literal =
                raw_literal_at(loader.bytes_, static_cast<std::size_t>(offset), loader.encoding_);
            std::string error =
                loader.entities_.check_references_in(decode_raw(literal, loader.encoding_));
            if (!error.empty()) loader.fail(std::move(error));
        });
    }

    static void XMLCALL on_skipped_entity(void* data, const XML_Char* name,
                                          int is_parameter_entity) {
        if (is_parameter_entity) return;
        Loader& loader = self(data);
        loader.guarded([&] { loader.fail("undefined entity \"" + std::string(name) + "\""); });
    }

    static int XMLCALL on_external_entity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                          const XML_Char* system_id, const XML_Char*) {
        Loader& loader = self(XML_GetUserData(parser));
        loader.guarded([&] {
            loader.error_ = "reference to external entity \"" +
                            std::string(system_id == nullptr ? "" : system_id) +
                            "\" (external entities are never read)";
        });
        return XML_STATUS_ERROR;
    }

    void start_element(const XML_Char* name, const XML_Char** atts) {
        if (doctype_seen_ && !check_raw_start_tag()) return;
        flush_character_data();

        auto element = std::make_unique<Element>(tag_from_expat(name));
        std::size_t count = 0;
        while (atts[count] != nullptr)
            count += 2;
        element->attributes.reserve(count / 2);
        for (std::size_t i = 0; i < count; i += 2)
            element->attributes.push_back({tag_from_expat(atts[i]), std::string(atts[i + 1])});

        Element* added = element.get();
        if (open_.empty())
            document_.root = std::move(element);
        else
            open_.back()->children.push_back(std::move(element));
        open_.push_back(added);
        target_ = &added->text;
    }

    // With a document type declaration, expat may have dropped references to
    // undeclared entities from the attribute values. The current event is the
    // start tag itself, or, for an element that comes from an entity, the
    // reference to that entity in the document; check what it refers to.
    bool check_raw_start_tag() {
        XML_Parser parser = parser_.get();
        const XML_Index offset = XML_GetCurrentByteIndex(parser);
        const int count = XML_GetCurrentByteCount(parser);
        if (offset < 0 || count <= 0 ||
            static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > bytes_.size())
            return true;
        const std::string_view raw =
            bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
        if (encoding_.utf16 == ByteOrder::none && raw.find('&') == std::string_view::npos)
            return true;
        const std::string tag = decode_raw(raw, encoding_);
        std::string error;
        if (!tag.empty() && tag[0] == '&') {
            const std::size_t end = tag.find(';');
            error = entities_.check_reference(std::string_view(tag).substr(1, end - 1));
        } else {
            error = entities_.check_references_in(tag);
        }
        if (error.empty()) return true;
        fail(std::move(error));
        return false;
    }

    std::string_view bytes_;
    const std::string& source_;
    InitialEncoding initial_;
    RawEncoding encoding_;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;

    ViewGroupDocument document_;
    std::vector<Element*> open_;                   // elements whose end tag is still to come
    std::optional<std::string>* target_ = nullptr; // where character data goes now
    std::string pending_; // character data for target_ not yet stored there
    EntityTable entities_;
    bool doctype_seen_ = false;
    std::string error_;
    XML_Size error_line_ = 0; // position of the problem that fail() recorded
    XML_Size error_column_ = 0;
    bool out_of_memory_ = false;
};

std::string errno_reason(int error) {
    return error == 0 ? std::string() : ": " + std::generic_category().message(error);
}

std::string read_whole_file(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::path(path), ignored))
        throw Failure(path + ": cannot open the file for reading: it is a folder");

    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path + ": cannot open the file for reading" + errno_reason(errno));

    std::string bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg(); // -1 when the size cannot be told
    in.clear();
    in.seekg(0, std::ios::beg);
    in.clear();
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), size);
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    // Whatever the size said, read on to the end.
    char buffer[1 << 16];
    while (!in.bad() && !in.eof()) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw Failure(path + ": cannot read the file");
    return bytes;
}

} // namespace

ViewGroupDocument parse_view_group_document(std::string_view bytes, const std::string& source) {
    return Loader(bytes, source).run();
}

ViewGroupDocument load_view_group_file(const std::string& path) {
    const std::string bytes = read_whole_file(path);
    return parse_view_group_document(bytes, path);
}

} // namespace frustum_sync::viewgroups
