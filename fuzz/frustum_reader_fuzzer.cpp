// The frustum reader on arbitrary bytes, through the reading core the tool
// uses, fed from memory in pieces of a fuzzer-chosen size: no crash; the same
// record or the same failure as with the whole input in one piece; and a record
// keeps its promises (1 to 10 pieces, none holding ";", CR or NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "files/byte_source.h"
#include "frustum/frustum_reader.h"
#include "text/default_codepage.h"

namespace {

using namespace frustum_sync;

// The record as one text (pieces and line), or the failure message.
std::string read(std::string_view bytes, const char* charset, std::size_t piece_size) {
    try {
        files::MemoryBytes source(bytes);
        const auto decoder = text::charset_decoder(charset, "f");
        const frustum::FrustumList list =
            frustum::read_frustum(source, *decoder, charset, piece_size, "f");
        if (list.pieces.empty() || list.pieces.size() > 10) std::abort();
        std::string result = std::to_string(list.values_line);
        for (const std::string& piece : list.pieces) {
            if (piece.find_first_of(std::string(";\r\0", 3)) != std::string::npos) std::abort();
            result += '\0';
            result += piece;
        }
        return result;
    } catch (const Failure& failure) {
        return std::string("failure: ") + failure.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the code page, so that both decoders are exercised;
    // the second the size of the pieces.
    if (size < 2) return 0;
    const char* charset = (data[0] & 1) ? "windows-1252" : "UTF-8";
    const std::size_t piece_size = data[1] % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (read(bytes, charset, bytes.size() + 1) != read(bytes, charset, piece_size)) std::abort();
    return 0;
}
