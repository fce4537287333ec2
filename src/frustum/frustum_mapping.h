// Where each value of a frustum file's values record goes in a view, and how.
//
// The ten values feed the three frustum elements of a view, whose texts are
// lists of numbers separated by ",". kFrustumMapping says, for each number of
// each element, which value feeds it and what happens to the value on its
// way: copied as written, read as a number and negated, or read as a number
// and divided by 1000. Its order is the order in which a run fills the texts
// and reads the values (SideAngles, OffsetPBH, OffsetXYZ, each from its first
// number on), so it also decides which bad value a failing run names first.
// The run, its messages and the preview's warnings all read this one table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace frustum_sync::frustum {

// The elements of a view's ViewFrustum that the values feed, in the order a
// run fills them.
inline constexpr std::array<std::string_view, 3> kFrustumElements = {"SideAngles", "OffsetPBH",
                                                                     "OffsetXYZ"};

enum class Treatment {
    copied,      // the value as written
    negated,     // read as a number, negated
    thousandths, // read as a number, divided by 1000
};

struct MappedValue {
    std::size_t position; // in the values record, from 0
    std::size_t element;  // in kFrustumElements
    std::size_t number;   // in the element's text, from 0
    Treatment treatment;
};

inline constexpr std::size_t kFrustumValues = 10;

inline constexpr std::array<MappedValue, kFrustumValues> kFrustumMapping = {{
    {6, 0, 0, Treatment::copied},
    {7, 0, 1, Treatment::copied},
    {9, 0, 2, Treatment::copied},
    {8, 0, 3, Treatment::copied},
    {4, 1, 0, Treatment::negated},
    {5, 1, 1, Treatment::negated},
    {3, 1, 2, Treatment::copied},
    {0, 2, 0, Treatment::thousandths},
    {2, 2, 1, Treatment::thousandths},
    {1, 2, 2, Treatment::thousandths},
}};

// The entry of the value at `position` (below kFrustumValues).
constexpr const MappedValue& mapped_value(std::size_t position) {
    for (const MappedValue& value : kFrustumMapping)
        if (value.position == position) return value;
    return kFrustumMapping[0]; // every position has an entry; never reached
}

// "the third number of OffsetPBH": where the value at `position` goes, in words.
std::string destination_in_words(std::size_t position);

} // namespace frustum_sync::frustum
