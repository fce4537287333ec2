#include "frustum/frustum_reader.h"

#include "common/failure.h"
#include "text/default_codepage.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace frustum_sync::frustum {
namespace {

// A field may hold at most this many characters (code points), counted as stored.
constexpr std::size_t kMaxFieldCharacters = 128 * 1024;
constexpr std::size_t kMaxPieces = 10;

// The whole file as raw bytes. A folder, a missing file and a file that cannot
// be read all fail; the stream closes on every path.
std::string read_bytes(const std::string& filename) {
    const std::filesystem::path path(filename);
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw Failure(filename + ": cannot be read: it is a folder");

    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw Failure(filename + ": cannot be opened for reading");

    // Frustum files are small: read in pieces to the end, without asking the
    // file system for the size first.
    std::string bytes;
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw Failure(filename + ": cannot be read");
    return bytes;
}

enum class State { RecordStart, FieldStart, Unquoted, Quoted, QuoteInQuoted };

// Reads every record of the decoded text and returns the second record's fields
// joined into one text. Fields of the other records are only measured, not kept.
// CR LF and a lone CR are read as LF, here inside quoted fields as well.
std::string second_record_text(std::string_view text, const std::string& filename) {
    std::string record;         // the joined fields of the second record
    std::size_t records = 0;    // records emitted so far
    std::size_t field_size = 0; // characters stored in the current field
    std::size_t line = 1;       // for diagnostics
    State state = State::RecordStart;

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
            if (i + 1 < size && text[i + 1] == '\n') ++i;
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
    // The last record may end without a line end; an open quoted field ends here too.
    if (state != State::RecordStart) end_record();

    if (records < 2) throw Failure(filename + ": fewer than two records");
    return record;
}

} // namespace

FrustumList read_csv_get_frustum(const std::string& filename) {
    return frustum_list_from_text(text::decode_default_code_page(read_bytes(filename), filename),
                                  filename);
}

FrustumList frustum_list_from_text(std::string_view text, const std::string& filename) {
    const std::string record = second_record_text(text, filename);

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

} // namespace frustum_sync::frustum
