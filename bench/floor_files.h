// What the floor programs share: the view-group file's path under the working
// folder, and reading and writing a file whole with the C library, the least a
// program can do for it.
#pragma once

#include <cstdio>
#include <string>

namespace frustum_sync::bench {

inline const std::string kFloorFolder = "C:/ProgramData/Lockheed Martin/Prepar3D v4/";
inline const std::string kFloorPath = kFloorFolder + "ViewGroups.xml";

// The whole file at `path` into `bytes`; false when it cannot be read.
inline bool read_whole_file(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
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

// `bytes` over the file at `path`, in place; false when it cannot be written.
inline bool write_whole_file(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace frustum_sync::bench
