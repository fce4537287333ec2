#include "frustum/frustum_to_view.h"

#include "frustum/frustum_mapping.h"

#include "common/failure.h"
#include "frustum/numbers.h"
#include "text/characters.h"
#include "text/codepages.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

namespace frustum_sync::frustum {
namespace {

// How much of a rejected value a message quotes at most (in bytes, before the
// character that would cross it).
constexpr std::size_t kQuotedBytes = 64;

// "value 5 of the values record, line 2, which feeds the first number of OffsetPBH"
std::string value_name(const FrustumList& frustumList, std::size_t position) {
    return "value " + std::to_string(position + 1) + " of the values record, line " +
           std::to_string(frustumList.values_line) + ", which feeds " +
           destination_in_words(position);
}

struct LookAlike {
    char32_t code_point;
    const char* name;
    const char* instead_of; // what it is mistaken for, when the number reading refuses it
};
constexpr LookAlike kLookAlikes[] = {
    {0x2212, "MINUS SIGN", "-"},
    {0x2010, "HYPHEN", "-"},
    {0x2011, "NON-BREAKING HYPHEN", "-"},
    {0x2012, "FIGURE DASH", "-"},
    {0x2013, "EN DASH", "-"},
    {0x2014, "EM DASH", "-"},
    {0x2015, "HORIZONTAL BAR", "-"},
    {0xFE63, "SMALL HYPHEN-MINUS", "-"},
    {0xFF0D, "FULLWIDTH HYPHEN-MINUS", "-"},
    {0x00AD, "SOFT HYPHEN", nullptr},
    {0x00A0, "NO-BREAK SPACE", nullptr},
    {0x2007, "FIGURE SPACE", nullptr},
    {0x202F, "NARROW NO-BREAK SPACE", nullptr},
    {0x2009, "THIN SPACE", nullptr},
};

// "U+2212": how a message names a code point.
std::string code_point_label(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return code;
}

// "U+2212 MINUS SIGN", or the code point alone for a character that is no
// known look-alike.
std::string character_name(char32_t c, const char** instead_of) {
    const std::string code = code_point_label(c);
    *instead_of = nullptr;
    for (const LookAlike& look_alike : kLookAlikes) {
        if (look_alike.code_point == c) {
            *instead_of = look_alike.instead_of;
            return code + " " + look_alike.name;
        }
    }
    if (c >= 0xFF10 && c <= 0xFF19) {
        static const char* const digits[] = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                             "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
        return code + " FULLWIDTH DIGIT " + digits[c - 0xFF10];
    }
    return code;
}

// Names the characters of a value outside printable ASCII, which look right
// when quoted but are not what they seem: ": it starts with U+2212 MINUS SIGN,
// not "-"". Empty when there is none.
std::string unusual_characters(std::string_view value) {
    std::string said;
    int named = 0;
    for (std::size_t pos = 0, index = 0; pos < value.size() && named < 3; ++index) {
        const char32_t c = text::next_code_point(value, pos);
        if (c >= 0x20 && c < 0x7F) continue;
        const char* instead_of = nullptr;
        const std::string name = character_name(c, &instead_of);
        said += named == 0 ? ": it " : "; it ";
        said += index == 0 ? "starts with " : "holds ";
        said += name;
        if (instead_of != nullptr) said += std::string(", not \"") + instead_of + "\"";
        ++named;
    }
    return said;
}

// The bytes that `value` (UTF-8) stands for in the single-byte code page
// `map`; nothing when a character has no byte there.
std::optional<std::string> bytes_in(std::string_view value, const text::ByteMap& map) {
    std::string bytes;
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = text::next_code_point(value, pos);
        std::size_t byte = 0;
        while (byte < map.size() && map[byte] != c)
            ++byte;
        if (byte == map.size()) return std::nullopt;
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// Where the code page is a single-byte one and the value holds the bytes of a
// multi-byte UTF-8 sequence: that sequence as the characters it was read as,
// and the character it stands for in UTF-8.
struct Utf8Reading {
    std::string read_as;
    char32_t meant = 0;
};
std::optional<Utf8Reading> utf8_reading(const FrustumList& frustumList, std::string_view value) {
    const text::ByteMap* map = text::find_single_byte_charset(frustumList.code_page);
    if (map == nullptr) return std::nullopt;
    const std::optional<std::string> bytes = bytes_in(value, *map);
    if (!bytes) return std::nullopt;
    for (std::size_t at = 0; at < bytes->size(); ++at) {
        const auto lead = text::utf8_lead(static_cast<unsigned char>((*bytes)[at]));
        if (!lead || at + lead->length > bytes->size()) continue;
        const std::string_view sequence = std::string_view(*bytes).substr(at, lead->length);
        if (text::find_invalid_utf8(sequence)) continue;
        Utf8Reading reading;
        std::size_t pos = 0;
        reading.meant = text::next_code_point(sequence, pos);
        text::decode_single_byte(sequence, *map, reading.read_as);
        return reading;
    }
    return std::nullopt;
}

// The value as a message quotes it: cut short, on a character boundary, when
// long; control characters shown as "\x01", so that nothing in a value can
// act on the console that shows the message.
std::string quoted(std::string_view value) {
    std::size_t cut = value.size();
    if (cut > kQuotedBytes) {
        cut = kQuotedBytes;
        while (cut > 0 && text::is_utf8_continuation(value[cut]))
            --cut;
    }
    std::string out = "\"";
    for (const char c : value.substr(0, cut)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
            out += code;
        } else {
            out += c;
        }
    }
    out += cut < value.size() ? "...\"" : "\"";
    return out;
}

// Whether a copied value may hold the character: what XML 1.0 allows, but CR,
// which a frustum value never holds and a text would not read back the same.
bool allowed_in_xml_text(char32_t c) {
    return c != 0x0D && text::is_xml_char(c);
}

// A value copied into an element text unchanged; fails when the view-group file
// could not hold it.
const std::string& copied(const FrustumList& frustumList, std::size_t position) {
    const std::string& value = frustumList.pieces[position];
    if (const auto bad = text::find_invalid_utf8(value))
        throw Failure(frustumList.source + ": " + value_name(frustumList, position) +
                      " is not valid UTF-8 text at byte " + std::to_string(*bad));
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = text::next_code_point(value, pos);
        if (!allowed_in_xml_text(c)) {
            throw Failure(frustumList.source + ": the value " + quoted(value) + " (" +
                          value_name(frustumList, position) + ") holds the character " +
                          code_point_label(c) + ", which the view-group file cannot hold");
        }
    }
    return value;
}

double number_at(const FrustumList& frustumList, std::size_t position) {
    const std::string& value = frustumList.pieces[position];
    const std::optional<double> number = read_number(value);
    if (!number)
        throw Failure(frustumList.source + ": the value " + quoted(value) + " (" +
                      value_name(frustumList, position) + ") is not a number" +
                      character_notes(frustumList, value));
    return *number;
}

// The text of one number of an element, as the mapping makes it from its value.
std::string mapped_text(const FrustumList& frustumList, const MappedValue& value) {
    switch (value.treatment) {
    case Treatment::copied:
        return copied(frustumList, value.position);
    case Treatment::negated:
        return number_text(-number_at(frustumList, value.position));
    case Treatment::thousandths:
        // A true division: multiplying by 0.001 rounds differently.
        return number_text(number_at(frustumList, value.position) / 1000.0);
    }
    return {};
}

} // namespace

std::string character_notes(const FrustumList& frustumList, std::string_view value) {
    if (const std::optional<Utf8Reading> reading = utf8_reading(frustumList, value)) {
        const char* instead_of = nullptr;
        const std::string name = character_name(reading->meant, &instead_of);
        return ": the file looks like it was saved as UTF-8, where \"" + reading->read_as +
               "\" is " + name +
               (instead_of != nullptr ? std::string(", not \"") + instead_of + "\"" : "") + "; " +
               save_in_code_page_advice(frustumList.code_page);
    }
    return unusual_characters(value);
}

std::string destination_in_words(std::size_t position) {
    static constexpr const char* kOrdinals[] = {"first", "second", "third", "fourth"};
    const MappedValue& value = mapped_value(position);
    return std::string("the ") + kOrdinals[value.number] + " number of " +
           std::string(kFrustumElements[value.element]);
}

void set_view_properties(tree::Element* sideangles, tree::Element* offsetpbh,
                         tree::Element* offsetxyz, const FrustumList& frustumList) {
    const std::size_t count = frustumList.pieces.size();
    if (count < kFrustumValues)
        throw Failure(frustumList.source + ": the values line (line " +
                      std::to_string(frustumList.values_line) + ") holds " + std::to_string(count) +
                      (count == 1 ? " value" : " values") +
                      "; ten values separated by ';' are needed");

    tree::Element* const elements[kFrustumElements.size()] = {sideangles, offsetpbh, offsetxyz};
    for (std::size_t e = 0; e < kFrustumElements.size(); ++e) {
        std::string text;
        bool first = true;
        for (const MappedValue& value : kFrustumMapping) {
            if (value.element != e) continue;
            if (!first) text += ',';
            text += mapped_text(frustumList, value);
            first = false;
        }
        if (elements[e] == nullptr)
            throw Failure(frustumList.source + ": the view has no " +
                          std::string(kFrustumElements[e]) + " element to receive the values");
        tree::set_text(elements[e], std::move(text));
    }
}

} // namespace frustum_sync::frustum
