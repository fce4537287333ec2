#include "frustum/frustum_reader.h"

#include "common/failure.h"
#include "files/input_file.h"
#include "text/default_codepage.h"

#include <cstddef>
#include <cstring>
#include <memory>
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
class RecordReader {
public:
    explicit RecordReader(const std::string& filename) : filename_(filename) {}

    void feed(std::string_view text);

    // Ends the text: the last record may end without a line end, and an open
    // quoted field ends here too. Returns the second record's text.
    std::string finish() {
        if (state_ != State::RecordStart) ++records_;
        if (records_ < 2) throw Failure(filename_ + ": fewer than two records");
        return std::move(record_);
    }

private:
    const std::string& filename_;
    std::string record_;         // the joined fields of the second record
    std::size_t records_ = 0;    // records emitted so far
    std::size_t field_size_ = 0; // characters stored in the current field
    std::size_t line_ = 1;       // for diagnostics
    State state_ = State::RecordStart;
    bool after_cr_ = false; // the last character read was a CR: an LF next is part of its line end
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
    // A UTF-8 continuation byte belongs to the character before it.
    auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    auto store = [&](char c) {
        if (starts_character(c) && ++field_size > kMaxFieldCharacters) fail_field_size();
        if (records == 1) record += c;
    };
    // Characters that an unquoted field stores as they are: all but the line
    // ends, the comma and NUL.
    auto plain_in_unquoted = [](char c) { return c != '\r' && c != '\n' && c != ',' && c != '\0'; };
    // A run of them, stored in one step: the same as storing each in turn.
    auto store_run = [&](std::string_view run) {
        std::size_t characters = 0;
        for (const char c : run)
            characters += starts_character(c) ? 1 : 0;
        if (field_size + characters > kMaxFieldCharacters) fail_field_size();
        field_size += characters;
        if (records == 1) record += run;
    };
    auto end_field = [&] { field_size = 0; };
    auto end_record = [&] {
        field_size = 0;
        ++records;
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
        if (c == '\0')
            throw Failure(filename + ": line " + std::to_string(line) + " holds a NUL character");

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
                end_field();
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
                end_field();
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
                end_field();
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

    records_ = records;
    field_size_ = field_size;
    line_ = line;
    state_ = state;
    after_cr_ = after_cr;
}

// Splits the second record's text at ";" and keeps the first ten pieces.
FrustumList list_from_record(const std::string& record, const std::string& filename) {
    FrustumList list;
    list.source = filename;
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

FrustumList read_csv_get_frustum(const std::string& filename) {
    files::InputFile in(filename);
    std::unique_ptr<text::Decoder> decoder;
    RecordReader records(filename);

    // One piece of the file at a time, after the bytes of a character that the
    // previous piece cut short. The first fault in the file ends the read: at an
    // undefined byte the text before it is still read as records, so that a NUL
    // or an over-long field ahead of it fails first.
    std::size_t capacity = kReadPieceBytes + 16;
    auto buffer = std::unique_ptr<char[]>(new char[capacity]);
    std::size_t size = 0;  // bytes in the buffer
    std::size_t carry = 0; // of them, those that the decoder left for the next piece
    std::string decoded;
    for (bool last = false; !last;) {
        std::memmove(buffer.get(), buffer.get() + (size - carry), carry);
        if (carry + kReadPieceBytes > capacity) {
            capacity = carry + kReadPieceBytes;
            auto larger = std::unique_ptr<char[]>(new char[capacity]);
            std::memcpy(larger.get(), buffer.get(), carry);
            buffer = std::move(larger);
        }
        const std::size_t got = in.read(buffer.get() + carry, kReadPieceBytes);
        size = carry + got;
        last = got < kReadPieceBytes; // the end of the file came before the piece was full
        if (!decoder) decoder = text::default_code_page_decoder(filename);
        decoded.clear();
        carry = decoder->decode(std::string_view(buffer.get(), size), last, decoded);
        records.feed(decoded);
        if (decoder->failed()) decoder->fail();
    }
    return list_from_record(records.finish(), filename);
}

FrustumList frustum_list_from_text(std::string_view text, const std::string& filename) {
    RecordReader records(filename);
    records.feed(text);
    return list_from_record(records.finish(), filename);
}

} // namespace frustum_sync::frustum
