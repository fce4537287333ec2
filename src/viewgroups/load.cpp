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
//   expands nested entities by recursion;
// - the attribute values that a document type declaration gives by default may
//   add only so much to the document (count_defaulted_attributes), since expat
//   limits what entities expand to but not what defaults add.
// Handlers never throw through expat: a problem is recorded and parsing is
// stopped, and the load throws once expat has returned.
//
// The file is read in pieces as it is parsed. Its raw bytes are kept only as
// long as a check may still look at them: a UTF-16 file is read whole (its
// surrogates are checked first), and a file with a document type declaration
// is kept whole from there on, since then the start tags and literals are
// checked raw. Otherwise the bytes read so far are let go once the root
// element has started, and each later piece once expat has taken it. A read
// error anywhere in the file fails the load, also when a parse error comes
// earlier in the file.
#include <expat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "files/input_file.h"
#include "text/codepages.h"
#include "viewgroups/view_group_file.h"
#include "viewgroups/whole_file_faults.h"
#include "viewgroups/xml_encoding.h"
#include "viewgroups/xml_entities.h"

namespace frustum_sync::viewgroups {

using tree::Element;
namespace {

// Separates the namespace name from the local name in the names that expat
// reports. It can occur in neither: XML does not allow the character.
constexpr XML_Char kNamespaceSeparator = '\x01';

// How many bytes of the file go to expat at a time.
constexpr std::size_t kLoadPieceBytes = std::size_t(1) << 20;
static_assert(kLoadPieceBytes <= INT_MAX, "expat takes the length as an int");

// How much the attribute defaults of a document type declaration may add to a
// document: up to this many bytes, or this many times the file's size if that
// is more.
constexpr std::uint64_t kDefaultedBytesFloor = std::uint64_t(8) << 20;
constexpr std::uint64_t kDefaultedBytesPerFileByte = 100;

// Expat's allocations go through these, which count the ones that fail. Expat
// reports some of those failures as another error (an attribute's prefix is
// "unbound" when there was no memory to look its binding up), so a load that
// fails after any of expat's allocations failed has run out of memory,
// whatever the error says.
std::atomic<std::uint64_t> expat_allocations_failed{0};

void* expat_malloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) ++expat_allocations_failed;
    return block;
}

void* expat_realloc(void* block, std::size_t size) {
    void* moved = std::realloc(block, size);
    if (moved == nullptr && size != 0) ++expat_allocations_failed;
    return moved;
}

void expat_free(void* block) {
    std::free(block);
}

const XML_Memory_Handling_Suite kExpatMemory = {expat_malloc, expat_realloc, expat_free};

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The view-group file's bytes, read from the start piece by piece.
class ByteReader {
public:
    // `expected_size`: how many bytes the source is likely to hold (the size of
    // the file when it was opened), 0 when not known.
    ByteReader(files::ByteSource& source, std::uint64_t expected_size)
        : source_(source), expected_size_(expected_size) {}

    // Appends the next `size` bytes to `out`, fewer only at the end of the file.
    // Room is made as the bytes come, so that a small file costs little.
    void read_piece(std::string& out, std::size_t size) {
        const std::size_t wanted = out.size() + size;
        if (expected_size_ > read_)
            out.reserve(out.size() + static_cast<std::size_t>(
                                         std::min<std::uint64_t>(size, expected_size_ - read_)));
        if (has_pushed_back_ && out.size() < wanted) {
            out += pushed_back_;
            has_pushed_back_ = false;
        }
        while (out.size() < wanted && !at_end_) {
            // Room is made only for the bytes that the size at opening says
            // are left, and past that size only once a probe shows that the
            // file grew (making room costs as much as filling it).
            if (expected_size_ != 0 && read_ == expected_size_) {
                if (at_end()) break;
                out += pushed_back_;
                has_pushed_back_ = false;
                continue;
            }
            const std::size_t start = out.size();
            std::size_t chunk = std::min(wanted - start, kReadCallBytes);
            if (expected_size_ > read_)
                chunk = static_cast<std::size_t>(
                    std::min<std::uint64_t>(chunk, expected_size_ - read_));
            out.resize(start + chunk);
            const std::size_t got = source_.read(out.data() + start, chunk);
            out.resize(start + got);
            read_ += got;
            if (got < chunk) at_end_ = true;
        }
    }

    // The file's size: what it held at opening, or what has been read of it
    // since, whichever is more.
    std::uint64_t file_size() const { return std::max(expected_size_, read_); }

    // True when the whole file has been read.
    bool at_end() {
        if (has_pushed_back_) return false;
        if (at_end_) return true;
        // The size at opening says where the end is; a file that grew meanwhile
        // is read on to its real end.
        if (read_ < expected_size_) return false;
        char probe;
        if (source_.read(&probe, 1) == 0) {
            at_end_ = true;
            return true;
        }
        ++read_;
        pushed_back_ = probe;
        has_pushed_back_ = true;
        return false;
    }

    // Appends the rest of the file to `out`.
    void read_rest(std::string& out) {
        if (expected_size_ > read_)
            out.reserve(out.size() + static_cast<std::size_t>(expected_size_ - read_));
        while (!at_end())
            read_piece(out, kReadCallBytes);
    }

    // Reads the rest of the file without keeping it: a read error there fails
    // the load before any problem found in the part already parsed. A file is
    // a regular file, so this ends.
    void check_rest() {
        char buffer[1 << 16];
        while (!at_end_)
            if (source_.read(buffer, sizeof buffer) < sizeof buffer) at_end_ = true;
    }

private:
    static constexpr std::size_t kReadCallBytes = std::size_t(1) << 16;

    files::ByteSource& source_;
    std::uint64_t expected_size_;
    std::uint64_t read_ = 0; // bytes read so far
    bool at_end_ = false;
    char pushed_back_ = 0; // a byte read to look for the end, not yet handed out
    bool has_pushed_back_ = false;
};

class Loader {
public:
    Loader(ByteReader& reader, std::size_t piece_size, const std::string& source)
        : reader_(reader), piece_size_(piece_size), source_(source) {}

    // The document; what it does not keep goes to `dropped`.
    ViewGroupDocument run(DroppedMarkup& dropped) {
        // Enough bytes to tell the encoding from.
        while (kept_.size() < 4 && !reader_.at_end())
            reader_.read_piece(kept_, piece_size_);
        initial_ = detect_initial_encoding(kept_);
        encoding_.utf16 = initial_.utf16;
        if (initial_.utf16 != ByteOrder::none) {
            // The surrogates are checked over the whole document before parsing.
            reader_.read_rest(kept_);
            if (const auto lone = find_lone_surrogate(bytes(), initial_))
                throw Failure(source_ + ":" + std::to_string(lone->line) + ":" +
                              std::to_string(lone->column) + ": unpaired UTF-16 surrogate");
        }

        allocations_failed_before_ = expat_allocations_failed;
        parser_.reset(XML_ParserCreate_MM(nullptr, &kExpatMemory, &kNamespaceSeparator));
        // Running out of memory is the same failure wherever it happens.
        if (!parser_) throw std::bad_alloc();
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
        XML_SetCommentHandler(parser, on_comment);
        XML_SetProcessingInstructionHandler(parser, on_processing_instruction);

        parse();

        if (stopping()) report_parse_failure();
        reader_.check_rest();
        dropped_.doctype = doctype_seen_;
        if (document_.root() == nullptr)
            throw Failure(source_ + ": the file holds no XML element (only white space, comments "
                                    "or declarations)");
        dropped = dropped_;
        return std::move(document_);
    }

private:
    static Loader& self(void* data) { return *static_cast<Loader*>(data); }

    std::string_view bytes() const { return kept_; }

    // Expat copies what it is given into a buffer of its own, so the bytes go
    // in pieces of piece_size_: that buffer stays small instead of doubling the
    // file in memory.
    void feed(std::string_view piece, bool last) {
        if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(piece.size()), last) !=
            XML_STATUS_OK)
            report_parse_failure();
    }

    // Feeds the kept bytes from `offset` on; `ends_file` when they end the file.
    void feed_kept_from(std::size_t offset, bool ends_file) {
        std::size_t remaining = bytes().size() - offset;
        do {
            const std::size_t piece = std::min<std::size_t>(remaining, piece_size_);
            remaining -= piece;
            feed(bytes().substr(offset, piece), ends_file && remaining == 0);
            offset += piece;
        } while (remaining > 0);
    }

    // Feeds the whole document, keeping its raw bytes as the file's header says.
    void parse() {
        bool last = reader_.at_end();
        // Expat tells the encoding from the first bytes it is given: they go
        // in one piece, so that it tells it the same way however the rest is cut.
        const std::size_t head = std::min(bytes().size(), std::max<std::size_t>(piece_size_, 4));
        feed(bytes().substr(0, head), last && head == bytes().size());
        if (head < bytes().size()) feed_kept_from(head, last);
        std::string piece;
        while (!last) {
            if (doctype_seen_) {
                // Every later start tag may be checked raw: keep the file whole.
                const std::size_t fed = kept_.size();
                reader_.read_rest(kept_);
                feed_kept_from(fed, true);
                return;
            }
            if (document_.root() != nullptr && !kept_.empty()) {
                // No document type declaration, and none can come now: the raw
                // bytes are never looked at again.
                std::string().swap(kept_);
            }
            if (document_.root() != nullptr) {
                piece.clear();
                reader_.read_piece(piece, piece_size_);
                last = reader_.at_end();
                feed(piece, last);
            } else {
                // Still before the root element: keep what has been read.
                const std::size_t fed = kept_.size();
                reader_.read_piece(kept_, piece_size_);
                last = reader_.at_end();
                feed(std::string_view(kept_).substr(fed), last);
            }
        }
    }

    [[noreturn]] void report_parse_failure() {
        reader_.check_rest();
        if (carried_) std::rethrow_exception(carried_);
        XML_Parser parser = parser_.get();
        if (out_of_memory_ || XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY ||
            expat_allocations_failed != allocations_failed_before_)
            throw std::bad_alloc();
        // Before the root element, the cause may lie in the file as a whole
        // (empty, not XML, saved in another encoding), which says more than
        // the reader's words at a line and column. The bytes from the file's
        // start are all still kept there.
        if (document_.root() == nullptr) {
            const std::optional<WholeFileFault> fault = describe_whole_file_fault(
                bytes(), initial_, XML_GetErrorCode(parser) == XML_ERROR_NO_ELEMENTS);
            if (fault) throw Failure(located(fault->at) + ": " + fault->words);
        }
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

    // The file's name, followed by ":line:column" when `at` is given.
    std::string located(const std::optional<TextPosition>& at) const {
        if (!at) return source_;
        return source_ + ":" + std::to_string(at->line) + ":" + std::to_string(at->column);
    }

    // Records why the load stops, where the handler's own return value stops
    // the parser.
    void stop_with(std::string message) {
        error_ = std::move(message);
        stopped_ = true;
    }

    // Records the first problem at the current event and stops the parser.
    void fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message);
            stopped_ = true;
            error_line_ = XML_GetCurrentLineNumber(parser_.get());
            error_column_ = XML_GetCurrentColumnNumber(parser_.get());
        }
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // Runs a handler's work unless parsing is being stopped. An exception
    // never travels through expat: running out of memory is recorded as such,
    // any other exception is kept and thrown again, unchanged, once expat has
    // returned; either way the parser stops.
    template <typename Work> void guarded(Work work) noexcept {
        if (stopping()) return;
        try {
            work();
        } catch (const std::bad_alloc&) {
            out_of_memory_ = true;
            stopped_ = true;
            XML_StopParser(parser_.get(), XML_FALSE);
        } catch (...) {
            carried_ = std::current_exception();
            stopped_ = true;
            XML_StopParser(parser_.get(), XML_FALSE);
        }
    }

    // One flag, set wherever the load records why it stops, because every
    // handler asks it first, millions of times in a large file.
    bool stopping() const { return stopped_; }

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
            loader.target_ = loader.open_.empty() ? nullptr : closed;
            loader.target_is_tail_ = true;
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
    // goes to its target at the next start or end tag, into the document's
    // storage.
    void flush_character_data() {
        if (pending_.empty()) return;
        if (target_is_tail_)
            tree::set_tail(target_, pending_);
        else
            tree::set_text(target_, pending_);
        pending_.clear();
    }

    // The document's name for a name that expat reports: "{namespace}local"
    // for a name in a namespace, the name itself otherwise.
    const tree::Name& name_from_expat(const XML_Char* name) {
        const std::string_view full(name);
        const std::size_t separator = full.find(kNamespaceSeparator);
        if (separator == std::string_view::npos) return document_.name(full);
        name_scratch_.assign(1, '{');
        name_scratch_.append(full.substr(0, separator));
        name_scratch_ += '}';
        name_scratch_.append(full.substr(separator + 1));
        return document_.name(name_scratch_);
    }

    static void XMLCALL on_xml_declaration(void* data, const XML_Char*, const XML_Char* encoding,
                                           int) {
        // Keep track of the encoding of the raw bytes after the declaration
        // (a UTF-16 document stays UTF-16 or fails).
        Loader& loader = self(data);
        if (encoding == nullptr || loader.initial_.utf16 != ByteOrder::none) return;
        loader.encoding_.single_byte = declared_single_byte_set(encoding);
    }

    static int XMLCALL on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding* info) {
        Loader& loader = self(data);
        int status = XML_STATUS_ERROR;
        loader.guarded([&] {
            if (loader.initial_.utf16 != ByteOrder::none) {
                loader.stop_with("the XML declaration names the encoding \"" + std::string(name) +
                                 "\" in a UTF-16 document");
                return;
            }
            const text::ByteMap* map = text::find_single_byte_charset(name);
            if (map == nullptr) {
                loader.stop_with("unknown encoding \"" + std::string(name) + "\"");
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

    // Comments and processing instructions are not kept; only counted.
    static void XMLCALL on_comment(void* data, const XML_Char*) { ++self(data).dropped_.comments; }

    static void XMLCALL on_processing_instruction(void* data, const XML_Char*, const XML_Char*) {
        ++self(data).dropped_.processing_instructions;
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
                raw_literal_at(loader.bytes(), static_cast<std::size_t>(offset), loader.encoding_);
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
            loader.stop_with("reference to external entity \"" +
                             std::string(system_id == nullptr ? "" : system_id) +
                             "\" (external entities are never read)");
        });
        return XML_STATUS_ERROR;
    }

    void start_element(const XML_Char* name, const XML_Char** atts) {
        if (doctype_seen_ && !check_raw_start_tag()) return;
        flush_character_data();

        if (doctype_seen_ && !count_defaulted_attributes(atts)) return;

        const tree::Name& tag = name_from_expat(name);
        Element* added =
            open_.empty() ? document_.make_root(tag) : tree::append_child(open_.back(), tag);
        if (atts[0] != nullptr) {
            attributes_.clear();
            for (std::size_t i = 0; atts[i] != nullptr; i += 2)
                attributes_.emplace_back(&name_from_expat(atts[i]), atts[i + 1]);
            tree::set_attributes(added, attributes_);
        }
        open_.push_back(added);
        target_ = added;
        target_is_tail_ = false;
    }

    // The attributes that the document type declaration adds to a start tag by
    // default come after the ones written in it. A few bytes of declaration can
    // add a long value to every element of a kind, so what they add is counted
    // over the whole document, as the bytes " name=\"value\"" of the saved file,
    // and the load stops once that passes both kDefaultedBytesFloor and
    // kDefaultedBytesPerFileByte times the file's size. A view-group file that
    // the simulator wrote holds no document type declaration at all.
    bool count_defaulted_attributes(const XML_Char** atts) {
        const int specified = XML_GetSpecifiedAttributeCount(parser_.get());
        for (std::size_t i = specified < 0 ? 0 : static_cast<std::size_t>(specified);
             atts[i] != nullptr; i += 2)
            defaulted_bytes_ += std::char_traits<XML_Char>::length(atts[i]) +
                                std::char_traits<XML_Char>::length(atts[i + 1]) + 4;
        // (The second test is "at most kDefaultedBytesPerFileByte times the
        // size", written so that nothing overflows.)
        if (defaulted_bytes_ <= kDefaultedBytesFloor ||
            (defaulted_bytes_ + kDefaultedBytesPerFileByte - 1) / kDefaultedBytesPerFileByte <=
                reader_.file_size())
            return true;
        fail("the attribute values that the document type declaration gives by default add "
             "more than " +
             std::to_string(kDefaultedBytesFloor >> 20) + " MiB and more than " +
             std::to_string(kDefaultedBytesPerFileByte) +
             " times the file's size to the document, more than a view-group file ever holds");
        return false;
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
            static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > bytes().size())
            return true;
        const std::string_view raw =
            bytes().substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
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

    ByteReader& reader_;
    std::size_t piece_size_; // bytes read and given to expat at a time
    std::string kept_; // the raw bytes of the document from its start, while a check may need them
    const std::string& source_;
    InitialEncoding initial_;
    RawEncoding encoding_;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;

    ViewGroupDocument document_;
    std::vector<Element*> open_; // elements whose end tag is still to come
    // Where character data goes now: the text or the tail of target_, or
    // nowhere when null.
    Element* target_ = nullptr;
    bool target_is_tail_ = false;
    std::string pending_;      // character data for target_ not yet stored there
    std::string name_scratch_; // a name in a namespace, as the document holds it
    std::vector<std::pair<const tree::Name*, std::string_view>> attributes_; // of a start tag
    EntityTable entities_;
    bool doctype_seen_ = false;
    std::uint64_t defaulted_bytes_ = 0; // what attribute defaults added so far
    DroppedMarkup dropped_;
    std::string error_;
    XML_Size error_line_ = 0; // position of the problem that fail() recorded
    XML_Size error_column_ = 0;
    bool out_of_memory_ = false;
    bool stopped_ = false;       // out_of_memory_, carried_ or error_ says why
    std::exception_ptr carried_; // an exception of a handler other than running out of memory
    std::uint64_t allocations_failed_before_ = 0; // expat_allocations_failed when the load began
};

} // namespace

ViewGroupDocument load_view_group_document(files::ByteSource& bytes, std::uint64_t expected_size,
                                           std::size_t piece_size, const std::string& source,
                                           DroppedMarkup* dropped) {
    ByteReader reader(bytes, expected_size);
    DroppedMarkup counted;
    ViewGroupDocument document =
        Loader(reader, std::clamp<std::size_t>(piece_size, 1, INT_MAX), source).run(counted);
    if (dropped != nullptr) *dropped = counted;
    return document;
}

ViewGroupDocument parse_view_group_document(std::string_view bytes, const std::string& source) {
    files::MemoryBytes memory(bytes);
    return load_view_group_document(memory, bytes.size(), kLoadPieceBytes, source);
}

ViewGroupDocument load_view_group_file(const std::string& path, DroppedMarkup* dropped,
                                       std::string* bytes_read) {
    files::InputFile file(path);
    if (bytes_read != nullptr) {
        files::CopiedBytes copied(file, *bytes_read);
        return load_view_group_document(copied, file.size_at_opening(), kLoadPieceBytes, path,
                                        dropped);
    }
    return load_view_group_document(file, file.size_at_opening(), kLoadPieceBytes, path, dropped);
}

} // namespace frustum_sync::viewgroups
