// Turning a frustum record into the three frustum texts of a view.
//
// set_view_properties sets the texts of a view's SideAngles, OffsetPBH and
// OffsetXYZ elements from the ten pieces of `frustumList`: five pieces are
// copied, two are read as numbers and negated, three are read as numbers and
// divided by 1000, and computed values are written in the tool's number text.
// Throws Failure naming the frustum file for a record of fewer than ten pieces,
// a piece that is not a number where one is needed, a copied piece holding a
// character that XML does not allow, or an absent (null) element.
#pragma once

#include <string>
#include <string_view>

#include "frustum/frustum_reader.h"
#include "tree/element.h"

namespace frustum_sync::frustum {

// What a person needs to know about the characters of a value that is no
// number, as the end of a diagnostic: where the file's code page is not UTF-8
// and the value is, in that code page, the UTF-8 form of other characters,
// that the file looks saved as UTF-8 and how to save it in the code page;
// otherwise the characters outside printable ASCII, each by its name where it
// is a typographic minus, dash or space (": it starts with U+2212 MINUS SIGN,
// not "-""). Empty when there is nothing to say.
std::string character_notes(const FrustumList& frustumList, std::string_view value);

void set_view_properties(tree::Element* sideangles, tree::Element* offsetpbh,
                         tree::Element* offsetxyz, const FrustumList& frustumList);

} // namespace frustum_sync::frustum
