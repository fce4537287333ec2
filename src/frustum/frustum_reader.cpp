#include "frustum/frustum_reader.h"

#include "common/failure.h"
#include "files/input_file.h"
#include "text/characters.h"
#include "text/codepages.h"
#include "text/default_codepage.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frustum_sync::frustum {
namespace {

// A field may hold at most this many characters (code points), counted as stored.
constexpr std::size_t kMaxFieldCharacters = 128 * 1024;
constexpr std::size_t kMaxPieces = 10;

enum class State { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };

// Reads the records of decoded text given in any number of pieces, and keeps the
// second record's fields joined into one text. Fields of the other records are
// only measured, not kept. CR LF and a lone CR are read as LF, here inside quoted
// fields as well; a CR at the end of one piece and an LF at the start of the next
// are one line end.
// "line L, column C" for the character after `column` characters of line `line`.
std::string place_text(std::size_t line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column + 1);
}

// A UTF-8 continuation byte belongs to the character before it.
bool starts_character(char c) {
    return !text::is_utf8_continuation(c);
}

std::size_t count_characters(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text)
        if (starts_character(c)) ++characters;
    return characters;
}

// The column reached after `text`, which starts `column` characters into its
// line: the characters after its last line end, or all of them added on.
std::size_t column_after(std::size_t column, std::string_view text) {
    const std::size_t line_end = text.find_last_of("\r\n");
    return line_end == std::string_view::npos ? column + count_characters(text)
                                              : count_characters(text.substr(line_end + 1));
}

// Whether bytes, as they pass, are all well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF are not) and hold at least one
// multi-byte sequence. A sequence may be cut between two calls.
class Utf8Watch {
public:
    void saw(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size() && valid_; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (needed_ > 0) {
                valid_ = byte >= next_min_ && byte <= next_max_;
                next_min_ = 0x80;
                next_max_ = 0xBF;
                --needed_;
            } else if (byte >= 0x80) {
                const std::optional<text::Utf8Lead> lead = text::utf8_lead(byte);
                valid_ = lead.has_value();
                if (!lead) break;
                needed_ = lead->length - 1;
                next_min_ = lead->second_min;
                next_max_ = lead->second_max;
                multi_byte_ = true;
            }
        }
    }

    // Asked at the end of the bytes: no sequence is left cut short.
    bool valid_with_multi_byte() const { return valid_ && needed_ == 0 && multi_byte_; }

private:
    bool valid_ = true;
    bool multi_byte_ = false;
    std::size_t needed_ = 0; // continuation bytes still to come
    unsigned char next_min_ = 0x80, next_max_ = 0xBF;
};

// The bytes of a file as they pass, watched to tell afterwards what the file
// looks like: UTF-16 (a byte-order mark, or a NUL in every other byte of its
// first bytes: text in the Latin range), or UTF-8 (all of it).
class FileHead {
public:
    explicit FileHead(files::ByteSource& source) : source_(source) {}

    void saw(std::string_view bytes) {
        if (bytes_.size() < kSize) bytes_.append(bytes.substr(0, kSize - bytes_.size()));
        utf8_.saw(bytes);
    }

    // Asked only once reading has failed: the rest of the head is read first,
    // so the answer is the same wherever the pieces were cut.
    bool looks_like_utf16() {
        while (bytes_.size() < kSize) {
            char more[kSize];
            const std::size_t got = source_.read(more, kSize - bytes_.size());
            if (got == 0) break;
            saw(std::string_view(more, got));
        }
        const std::string_view head = bytes_;
        if (head.size() < 2) return false;
        if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return true;
        bool even_zero = true;
        bool odd_zero = true;
        for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
            even_zero = even_zero && head[i] == '\0';
            odd_zero = odd_zero && head[i + 1] == '\0';
        }
        return even_zero != odd_zero;
    }

    // Asked only once decoding has failed: the rest of the file is read, and
    // the whole of it must be UTF-8 with at least one character beyond ASCII.
    bool looks_like_utf8() {
        char more[4096];
        for (std::size_t got; (got = source_.read(more, sizeof more)) > 0;)
            saw(std::string_view(more, got));
        return utf8_.valid_with_multi_byte();
    }

private:
    static constexpr std::size_t kSize = 64;
    files::ByteSource& source_;
    std::string bytes_;
    Utf8Watch utf8_;
};

class RecordReader {
public:
    RecordReader(const std::string& filename, FileHead& head, std::string_view code_page_name)
        : filename_(filename), head_(head), code_page_name_(code_page_name) {}

    void feed(std::string_view text);

    // Ends the text: the last record may end without a line end, and an open
    // quoted field ends here too. Returns the second record's text.
    std::string finish() {
        const bool open_quote = state_ == State::Quoted || state_ == State::QuoteInQuoted;
        if (state_ != State::RecordStart) ++records_;
        if (records_ == 0)
            throw Failure(filename_ + ": the file is empty; it needs a header line, then " +
                          kValuesLine);
        if (records_ == 1)
            throw Failure(filename_ + ": the file ends after its header line" +
                          (open_quote ? " (a quote opened there is never closed)" : "") + "; " +
                          kValuesLine + " must follow it");
        return std::move(record_);
    }

    // Where commas outside quotes joined the second record's fields.
    std::vector<std::size_t> take_joins() { return std::move(joins_); }

    // The line where the second record starts.
    std::size_t values_line() const { return values_line_; }

    // The place, as "line L, column C", that the next character would have.
    std::string place() const { return place_text(line_, column_); }

    // A fault at `place`: `what` says what is wrong there. A file that looks
    // like UTF-16 is the usual cause of such faults, and then the message says so.
    [[noreturn]] void fail_at(const std::string& place, const std::string& what) {
        if (head_.looks_like_utf16())
            throw Failure(filename_ + ": the file looks like it was saved as UTF-16 (" + place +
                          ": " + what + "); save it as " + std::string(code_page_name_) +
                          " text instead");
        throw Failure(filename_ + ": " + place + ": " + what);
    }

    // Decoding in the code page failed at `place`: `what` says why. A file
    // saved as UTF-16, or as UTF-8 where the code page is another one, is the
    // usual cause, and then the message says so.
    [[noreturn]] void fail_decoding(const std::string& place, const std::string& what) {
        if (!head_.looks_like_utf16() && head_.looks_like_utf8())
            throw Failure(filename_ + ": the file looks like it was saved as UTF-8 (" + place +
                          ": " + what + "); " + save_in_code_page_advice(code_page_name_));
        fail_at(place, what);
    }

    static constexpr const char* kValuesLine = "a line of ten values separated by ';'";

private:
    const std::string& filename_;
    std::string record_;         // the joined fields of the second record
    std::size_t records_ = 0;    // records emitted so far
    std::size_t field_size_ = 0; // characters stored in the current field
    std::size_t line_ = 1;       // for diagnostics: the line of the next character
    std::size_t column_ = 0;     // characters of that line before it
    std::size_t values_line_ = 0;
    // Offsets in record_ where a comma outside quotes ended a field.
    std::vector<std::size_t> joins_;
    State state_ = State::RecordStart;
    bool after_cr_ = false; // the last character read was a CR: an LF next is part of its line end
    FileHead& head_;
    std::string_view code_page_name_;
};

void RecordReader::feed(std::string_view text) {
    // The state in locals for the loop, stored back at the end.
    std::string& record = record_;
    std::size_t records = records_;
    std::size_t field_size = field_size_;
    std::size_t line = line_;
    State state = state_;
    bool after_cr = after_cr_;
    const std::string& filename = filename_;

    auto fail_field_size = [&] {
        throw Failure(filename + ": line " + std::to_string(line) + " holds a field of more than " +
                      std::to_string(kMaxFieldCharacters) + " characters");
    };
    auto store = [&](char c) {
        if (starts_character(c) && ++field_size > kMaxFieldCharacters) fail_field_size();
        if (records == 1) record += c;
    };
    // Characters that an unquoted field stores as they are: all but the line
    // ends, the comma and NUL.
    auto plain_in_unquoted = [](char c) { return c != '\r' && c != '\n' && c != ',' && c != '\0'; };
    // A run of them, stored in one step: the same as storing each in turn.
    auto store_run = [&](std::string_view run) {
        const std::size_t characters = count_characters(run);
        if (field_size + characters > kMaxFieldCharacters) fail_field_size();
        field_size += characters;
        if (records == 1) record += run;
    };
    auto end_field = [&] { field_size = 0; };
    // A comma outside quotes: in the second record, note where it joins two fields.
    auto end_field_at_comma = [&] {
        if (records == 1) joins_.push_back(record.size());
        field_size = 0;
    };
    auto end_record = [&] {
        field_size = 0;
        // The record ends at a line end: the next one starts on the next line.
        if (++records == 1) values_line_ = line + 1;
    };

    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (after_cr) {
            after_cr = false;
            if (text[i] == '\n') continue;
        }
        if (state == State::Unquoted && plain_in_unquoted(text[i])) {
            std::size_t end = i + 1;
            while (end < size && plain_in_unquoted(text[end]))
                ++end;
            store_run(text.substr(i, end - i));
            i = end - 1;
            continue;
        }
        char c = text[i];
        if (c == '\r') {
            c = '\n';
            after_cr = true;
        }
        if (c == '\0') {
            fail_at(place_text(line, column_after(column_, text.substr(0, i))),
                    "a NUL character is not allowed in a frustum file");
        }

        switch (state) {
        case State::RecordStart:
            if (c == '\n') {
                end_record();
                break;
            }
            [[fallthrough]];
        case State::FieldStart:
            if (c == '\n') {
                end_field();
                end_record();
                state = State::RecordStart;
            } else if (c == '"') {
                state = State::Quoted;
            } else if (c == ',') {
                end_field_at_comma();
                state = State::FieldStart;
            } else {
                store(c);
                state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (c == '\n') {
                end_field();
                end_record();
                state = State::RecordStart;
            } else if (c == ',') {
                end_field_at_comma();
                state = State::FieldStart;
            } else {
                store(c);
            }
            break;
        case State::Quoted:
            if (c == '"')
                state = State::QuoteInQuoted;
            else
                store(c);
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                store(c);
                state = State::Quoted;
            } else if (c == ',') {
                end_field_at_comma();
                state = State::FieldStart;
            } else if (c == '\n') {
                end_field();
                end_record();
                state = State::RecordStart;
            } else {
                store(c);
                state = State::Unquoted;
            }
            break;
        }
        if (c == '\n') ++line;
    }

    column_ = column_after(column_, text); // where the next piece goes on
    records_ = records;
    field_size_ = field_size;
    line_ = line;
    state_ = state;
    after_cr_ = after_cr;
}

// Splits the second record's text at ";" and keeps the first ten pieces.
FrustumList list_from_record(const std::string& record, const std::string& filename,
                             std::size_t values_line, std::vector<std::size_t> joins) {
    FrustumList list;
    list.source = filename;
    list.values_line = values_line;
    list.joined_at = std::move(joins);
    list.pieces.reserve(kMaxPieces);
    std::size_t start = 0;
    while (list.pieces.size() < kMaxPieces) {
        const std::size_t semicolon = record.find(';', start);
        if (semicolon == std::string::npos) {
            list.pieces.push_back(record.substr(start));
            break;
        }
        list.pieces.push_back(record.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    return list;
}

} // namespace

FrustumList read_frustum(files::ByteSource& bytes, text::Decoder& decoder,
                         std::string_view code_page_name, std::size_t piece_size,
                         const std::string& filename) {
    FileHead head(bytes);
    RecordReader records(filename, head, code_page_name);

    // One piece of the file at a time, after the bytes of a character that the
    // previous piece cut short. The first fault in the file ends the read: at an
    // undefined byte the text before it is still read as records, so that a NUL
    // or an over-long field ahead of it fails first.
    std::size_t capacity = piece_size + 16;
    auto buffer = std::unique_ptr<char[]>(new char[capacity]);
    std::size_t size = 0;  // bytes in the buffer
    std::size_t carry = 0; // of them, those that the decoder left for the next piece
    std::string decoded;
    for (bool last = false; !last;) {
        std::memmove(buffer.get(), buffer.get() + (size - carry), carry);
        if (carry + piece_size > capacity) {
            capacity = carry + piece_size;
            auto larger = std::unique_ptr<char[]>(new char[capacity]);
            std::memcpy(larger.get(), buffer.get(), carry);
            buffer = std::move(larger);
        }
        const std::size_t got = bytes.read(buffer.get() + carry, piece_size);
        size = carry + got;
        last = got < piece_size; // the end of the file came before the piece was full
        head.saw(std::string_view(buffer.get() + carry, got));
        decoded.clear();
        carry = decoder.decode(std::string_view(buffer.get(), size), last, decoded);
        records.feed(decoded);
        if (decoder.failed()) records.fail_decoding(records.place(), decoder.failure());
    }
    const std::size_t values_line = records.values_line();
    const std::string record = records.finish();
    FrustumList list = list_from_record(record, filename, values_line, records.take_joins());
    list.code_page = code_page_name;
    return list;
}

std::string save_in_code_page_advice(std::string_view code_page_name) {
    return "save it as " + std::string(code_page_name) + " text instead, the code page this " +
           "system reads frustum files in: in Notepad, File > Save As with the encoding ANSI";
}

FrustumList read_csv_get_frustum(const std::string& filename, std::string* bytes_read) {
    files::InputFile file(filename);
    const auto decoder = text::default_code_page_decoder(filename);
    if (bytes_read != nullptr) {
        files::CopiedBytes copied(file, *bytes_read);
        return read_frustum(copied, *decoder, text::default_code_page_name(), kReadPieceBytes,
                            filename);
    }
    return read_frustum(file, *decoder, text::default_code_page_name(), kReadPieceBytes, filename);
}

} // namespace frustum_sync::frustum
