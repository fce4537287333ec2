// The load on arbitrary bytes, through the loading core the tool uses, fed from
// memory in pieces of a fuzzer-chosen size (the last byte picks it), then save,
// load the saved bytes, save again: no crash, no sanitizer report; as many saved
// bytes as counted; the same document as with the whole input in one piece, or
// a failure for both; the saved bytes always load again, and the second save
// equals the first.
// (Of a malformed document, the XML reader may name a different token as the
// fault depending on where its input pieces end, so only the failure itself is
// compared, not its wording.)
// One difference is by design: a carriage return held in a text (from "&#13;")
// is saved as a lone CR byte, which the next load reads as a line end; so where
// the first save holds a lone CR, a third save must equal the second instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "files/byte_source.h"
#include "viewgroups/view_group_file.h"

namespace {

using namespace frustum_sync;

// The saved bytes, or the failure message. The count of the saved bytes must
// agree with them (an in-place rewrite relies on it).
std::string load_and_save(std::string_view bytes, std::size_t piece_size) {
    try {
        files::MemoryBytes source(bytes);
        const viewgroups::ViewGroupDocument document =
            viewgroups::load_view_group_document(source, bytes.size(), piece_size, "input");
        std::string saved = viewgroups::serialize_view_group_document(document);
        if (viewgroups::serialized_size(document) != saved.size()) std::abort();
        return saved;
    } catch (const Failure& failure) {
        return std::string("failure: ") + failure.what();
    }
}

std::string save_again(const std::string& saved) {
    try {
        return viewgroups::serialize_view_group_document(
            viewgroups::parse_view_group_document(saved, "saved"));
    } catch (const Failure&) {
        std::abort(); // the tool wrote a file that it cannot read back
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece_size = data[size - 1] % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size - 1);
    const std::string first = load_and_save(bytes, bytes.size() + 1);
    const std::string cut = load_and_save(bytes, piece_size);
    const bool failed = first.rfind("failure: ", 0) == 0;
    if (failed != (cut.rfind("failure: ", 0) == 0)) std::abort();
    if (failed) return 0; // rejected input: a clean diagnostic is all that is asked
    if (cut != first) std::abort();
    const std::string second = save_again(first);
    if (first == second) return 0;
    bool lone_cr = false;
    for (std::size_t i = 0; i < first.size() && !lone_cr; ++i)
        lone_cr = first[i] == '\r' && (i + 1 == first.size() || first[i + 1] != '\n');
    if (!lone_cr) std::abort();
    if (save_again(second) != second) std::abort();
    return 0;
}
