// The frustum reader on arbitrary bytes, decoded as the tool decodes them: no
// crash, and a record it returns keeps its promises (1 to 10 pieces, none
// holding ";", CR or NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/failure.h"
#include "frustum/frustum_reader.h"
#include "text/default_codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace frustum_sync;
    // The first byte picks the code page, so both decoders are exercised.
    if (size == 0) return 0;
    const char* charset = (data[0] & 1) ? "windows-1252" : "UTF-8";
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const frustum::FrustumList list =
            frustum::frustum_list_from_text(text::decode_with_charset(bytes, charset, "f"), "f");
        if (list.pieces.empty() || list.pieces.size() > 10) std::abort();
        for (const std::string& piece : list.pieces)
            if (piece.find_first_of(std::string(";\r\0", 3)) != std::string::npos) std::abort();
    } catch (const Failure&) {
    }
    return 0;
}
