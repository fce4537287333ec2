// Reading one frustum file.
//
// read_csv_get_frustum decodes the whole file in the system's default code page
// (strictly: an undefined byte fails), turns CR LF, CR and LF into LF, reads
// every comma-separated record, takes the second one, joins its fields and
// splits the result at ";". The first ten pieces come back as text, unconverted,
// together with the file's path for diagnostics. Throws Failure naming the file
// when it cannot be read, holds a NUL or an over-long field, or has fewer than
// two records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::frustum {

struct FrustumList {
    std::string source;               // the frustum file's path, for diagnostics
    std::vector<std::string> pieces;  // 1 to 10 pieces of UTF-8 text
};

FrustumList read_csv_get_frustum(const std::string& filename);

// The same from text already decoded to UTF-8 (line ends not yet turned into
// LF); `filename` names the source in diagnostics.
FrustumList frustum_list_from_text(std::string_view text, const std::string& filename);

} // namespace frustum_sync::frustum
