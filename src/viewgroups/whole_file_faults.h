// What is wrong with the view-group file as a whole, in words that a person
// can act on.
//
// When the XML reader stops before the root element, its own words name a
// symptom at a line and column ("no element found", "syntax error", "encoding
// specified in XML declaration is incorrect"). describe_whole_file_fault looks
// at the file's first bytes for the cause behind it:
// - a file of 0 bytes is empty;
// - a file whose first character after a byte-order mark and white space is
//   not "<" is not XML at all (a CSV file, a text file, a file of another
//   program), and the fault names that character and its place;
// - a UTF-16 file (by its byte-order mark, or by its first bytes) whose XML
//   declaration names UTF-8 was saved in the wrong encoding, and the fault
//   says how to save it as UTF-8;
// - a file in which the reader found no element holds only white space,
//   comments or declarations.
// Anything else keeps the reader's own words (nothing is returned).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "viewgroups/xml_encoding.h"

namespace frustum_sync::viewgroups {

struct WholeFileFault {
    std::optional<TextPosition> at; // where the fault shows, when a place says more
    std::string words;
};

// `head`: the file's bytes from its start, at least up to where the reader
// stopped; `initial`: what its first bytes say about the encoding;
// `no_element`: the reader reached the end of the file without an element.
std::optional<WholeFileFault>
describe_whole_file_fault(std::string_view head, const InitialEncoding& initial, bool no_element);

} // namespace frustum_sync::viewgroups
