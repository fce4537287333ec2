/*
 * Passes the bytes unchanged to the C library's streams and flushes after each call, so output and
 * diagnostics keep their order.
 */
#include "preview/preview_output.h"

#include <cstdio>

namespace frustum_sync::preview {
namespace {

void write_to(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

} // namespace

void write_output(std::string_view utf8) {
    write_to(stdout, utf8);
}

void write_error(std::string_view utf8) {
    write_to(stderr, utf8);
}

} // namespace frustum_sync::preview
