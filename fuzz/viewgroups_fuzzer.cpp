// Load, save, load the saved bytes, save again: no crash, no sanitizer report,
// the saved bytes always load again, and the second save equals the first.
// One difference is by design: a carriage return held in a text (from "&#13;")
// is saved as a lone CR byte, which the next load reads as a line end; so where
// the first save holds a lone CR, a third save must equal the second instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "viewgroups/view_group_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace frustum_sync::viewgroups;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string first;
    try {
        first = serialize_view_group_document(parse_view_group_document(bytes, "input"));
    } catch (const frustum_sync::Failure&) {
        return 0; // rejected input: a clean diagnostic is all that is asked
    }
    std::string second;
    try {
        second = serialize_view_group_document(parse_view_group_document(first, "saved"));
    } catch (const frustum_sync::Failure&) {
        std::abort(); // the tool wrote a file that it cannot read back
    }
    if (first == second) return 0;
    bool lone_cr = false;
    for (std::size_t i = 0; i < first.size() && !lone_cr; ++i)
        lone_cr = first[i] == '\r' && (i + 1 == first.size() || first[i + 1] != '\n');
    if (!lone_cr) std::abort();
    std::string third;
    try {
        third = serialize_view_group_document(parse_view_group_document(second, "saved again"));
    } catch (const frustum_sync::Failure&) {
        std::abort();
    }
    if (third != second) std::abort();
    return 0;
}
