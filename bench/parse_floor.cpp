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

namespace {

const std::string kPath = "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

bool read_file(std::string& bytes) {
    std::FILE* file = std::fopen(kPath.c_str(), "rb");
    if (file == nullptr) return false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::fseek(file, 0, SEEK_SET);
    }
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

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

bool write_back(const std::string& bytes) {
    std::FILE* file = std::fopen(kPath.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const bool writes = argc > 1 && std::strcmp(argv[1], "--write-back") == 0;
    std::string bytes;
    if (!read_file(bytes)) {
        std::fprintf(stderr, "parse_floor: cannot read %s\n", kPath.c_str());
        return 1;
    }
    if (!parse(bytes)) {
        std::fprintf(stderr, "parse_floor: %s is not well-formed\n", kPath.c_str());
        return 1;
    }
    if (writes && !write_back(bytes)) {
        std::fprintf(stderr, "parse_floor: cannot write %s\n", kPath.c_str());
        return 1;
    }
    return 0;
}
