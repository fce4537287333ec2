#include "frustum/frustum_to_view.h"

#include "common/failure.h"
#include "frustum/numbers.h"
#include "text/codepages.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace frustum_sync::frustum {
namespace {

constexpr std::size_t kPieces = 10;

// How much of a rejected value a message quotes at most (in bytes, before the
// character that would cross it).
constexpr std::size_t kQuotedBytes = 64;

std::string value_name(std::size_t position) {
    return "value " + std::to_string(position + 1) + " of the second record";
}

// The value as a message quotes it: cut short, on a character boundary, when long.
std::string quoted(std::string_view value) {
    if (value.size() <= kQuotedBytes) return "\"" + std::string(value) + "\"";
    std::size_t cut = kQuotedBytes;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return "\"" + std::string(value.substr(0, cut)) + "...\"";
}

// Whether XML 1.0 allows the character in element text. CR is refused as well:
// a frustum value never holds one, and a text that did would not read back the same.
bool allowed_in_xml_text(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A;
    return c != 0xFFFE && c != 0xFFFF;
}

// A value copied into an element text unchanged; fails when the view-group file
// could not hold it.
const std::string& copied(const FrustumList& frustumList, std::size_t position) {
    const std::string& value = frustumList.pieces[position];
    if (const auto bad = text::find_invalid_utf8(value))
        throw Failure(frustumList.source + ": " + value_name(position) +
                      " is not valid UTF-8 text at byte " + std::to_string(*bad));
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = text::next_code_point(value, pos);
        if (!allowed_in_xml_text(c)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw Failure(frustumList.source + ": " + value_name(position) +
                          " holds the character " + code +
                          ", which the view-group file cannot hold");
        }
    }
    return value;
}

double number_at(const FrustumList& frustumList, std::size_t position) {
    const std::string& value = frustumList.pieces[position];
    const std::optional<double> number = read_number(value);
    if (!number)
        throw Failure(frustumList.source + ": the value " + quoted(value) + " (" +
                      value_name(position) + ") is not a number");
    return *number;
}

void set_frustum_text(viewgroups::Element* element, const char* tag, std::string text,
                      const FrustumList& frustumList) {
    if (element == nullptr)
        throw Failure(frustumList.source + ": the view has no " + std::string(tag) +
                      " element to receive the values");
    viewgroups::set_text(element, std::move(text));
}

} // namespace

void set_view_properties(viewgroups::Element* sideangles, viewgroups::Element* offsetpbh,
                         viewgroups::Element* offsetxyz, const FrustumList& frustumList) {
    const std::size_t count = frustumList.pieces.size();
    if (count < kPieces)
        throw Failure(frustumList.source + ": the second record holds " + std::to_string(count) +
                      (count == 1 ? " value" : " values") + " instead of ten");

    // Positions 6, 7, 9, 8, copied.
    std::string side = copied(frustumList, 6);
    side += ',';
    side += copied(frustumList, 7);
    side += ',';
    side += copied(frustumList, 9);
    side += ',';
    side += copied(frustumList, 8);
    set_frustum_text(sideangles, "SideAngles", std::move(side), frustumList);

    // Positions 4 and 5 negated, then position 3 copied.
    const double pitch = -number_at(frustumList, 4);
    const double bank = -number_at(frustumList, 5);
    std::string pbh = number_text(pitch);
    pbh += ',';
    pbh += number_text(bank);
    pbh += ',';
    pbh += copied(frustumList, 3);
    set_frustum_text(offsetpbh, "OffsetPBH", std::move(pbh), frustumList);

    // Positions 0, 2 and 1 divided by 1000 (a true division: multiplying by 0.001
    // rounds differently).
    const double x = number_at(frustumList, 0) / 1000.0;
    const double y = number_at(frustumList, 2) / 1000.0;
    const double z = number_at(frustumList, 1) / 1000.0;
    set_frustum_text(offsetxyz, "OffsetXYZ",
                     number_text(x) + ',' + number_text(y) + ',' + number_text(z), frustumList);
}

} // namespace frustum_sync::frustum
