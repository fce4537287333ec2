// Reading one frustum file.
//
// read_csv_get_frustum decodes the whole file in the system's default code page
// (strictly: an undefined byte fails), turns CR LF, CR and LF into LF, reads
// every comma-separated record, takes the second one, joins its fields and
// splits the result at ";". The first ten pieces come back as text, unconverted,
// together with the file's path for diagnostics. Throws Failure naming the file
// when it cannot be read, holds a NUL or an over-long field, or has fewer than
// two records. A file that fails to decode and looks like UTF-16, or (in a
// code page other than UTF-8) is UTF-8 throughout, is said to be so, with how
// to save it in the code page.
//
// The file is read, decoded and read as records one piece of kReadPieceBytes
// bytes at a time, so memory stays near the piece size plus the second record
// and the current field, whatever the size of the file; the first fault in the
// file ends the read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_source.h"
#include "text/default_codepage.h"

namespace frustum_sync::frustum {

struct FrustumList {
    std::string source;              // the frustum file's path, for diagnostics
    std::vector<std::string> pieces; // 1 to 10 pieces of UTF-8 text
    std::size_t values_line = 2;     // the line where the values start, for diagnostics
    // Where a comma outside quotes ended a field of the values record: offsets
    // into the record's joined text (the pieces with the ";" between them),
    // where the comma, now gone, stood. For reports; the run does not use it.
    std::vector<std::size_t> joined_at = {};
    // The code page the file was read in ("windows-1252", "UTF-8"), for the
    // diagnostic of a value that is the UTF-8 form of a character read in it.
    std::string code_page = {};
};

// The advice for a frustum file that was saved as UTF-8 where the code page
// is another one, with the reason: "save it as windows-1252 text instead, the
// code page this system reads frustum files in: in Notepad, File > Save As
// with the encoding ANSI".
std::string save_in_code_page_advice(std::string_view code_page_name);

// Bytes of the file read and decoded in one step.
inline constexpr std::size_t kReadPieceBytes = std::size_t(64) * 1024;

// With `bytes_read`, the file's bytes as they were read are put there too.
FrustumList read_csv_get_frustum(const std::string& filename, std::string* bytes_read = nullptr);

// The same reading from any byte source, decoded by `decoder` (whose code page
// `code_page_name` names, for the diagnostic of a file saved as UTF-16 or UTF-8), taking
// `piece_size` bytes at a time; `filename` names the file in diagnostics. The
// result and the failure are the same whatever the piece size.
FrustumList read_frustum(files::ByteSource& bytes, text::Decoder& decoder,
                         std::string_view code_page_name, std::size_t piece_size,
                         const std::string& filename);

} // namespace frustum_sync::frustum
