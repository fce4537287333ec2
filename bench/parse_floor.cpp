// The floor of a whole run that parses: the least a program can do that reads
// the view-group file at the tool's path under the working folder and parses it
// with expat under the tool's parser settings (namespace processing on; the
// handlers the tool sets for elements and character data, doing nothing), fed
// in pieces of 1 MiB as the tool feeds it.
//
//   parse_floor [--write-back]
//
// --write-back then writes the bytes read back over the file. The program is
// C++ linked to the same C++ runtime as the tool, so that it pays the same
// start-up.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "floor_files.h"

namespace {

using frustum_sync::bench::kFloorPath;
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

bool parse(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    if (parser == nullptr) return false;
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    bool ok = true;
    std::size_t offset = 0;
    do {
        const std::size_t piece = std::min(bytes.size() - offset, kPieceBytes);
        const bool last = offset + piece == bytes.size();
        ok = XML_Parse(parser, bytes.data() + offset, static_cast<int>(piece), last) ==
             XML_STATUS_OK;
        offset += piece;
    } while (ok && offset < bytes.size());
    XML_ParserFree(parser);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const bool writes = argc > 1 && std::strcmp(argv[1], "--write-back") == 0;
    std::string bytes;
    if (!frustum_sync::bench::read_whole_file(kFloorPath, bytes)) {
        std::fprintf(stderr, "parse_floor: cannot read %s\n", kFloorPath.c_str());
        return 1;
    }
    if (!parse(bytes)) {
        std::fprintf(stderr, "parse_floor: %s is not well-formed\n", kFloorPath.c_str());
        return 1;
    }
    if (writes && !frustum_sync::bench::write_whole_file(kFloorPath, bytes)) {
        std::fprintf(stderr, "parse_floor: cannot write %s\n", kFloorPath.c_str());
        return 1;
    }
    return 0;
}
