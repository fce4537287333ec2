// The floor of a whole run: the least a program can do that reads the view-group
// file and writes it back unchanged, at the tool's own path under the working
// folder.
//
//   copy_floor [--frustum-files N] [--durable]
//
// --frustum-files N also reads data/frustum_0.csv to data/frustum_<N-1>.csv
// whole, one open, read and close each. --durable writes the way a file must be
// replaced so that it is never left half-written: into a temporary file in the
// same folder, flushed to disk, renamed over the old one, and the folder
// flushed as well (POSIX only; elsewhere it writes in place).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "floor_files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using frustum_sync::bench::kFloorFolder;
using frustum_sync::bench::kFloorPath;
using frustum_sync::bench::read_whole_file;

bool write_plain(const std::string& bytes) {
    return frustum_sync::bench::write_whole_file(kFloorPath, bytes);
}

bool write_durable(const std::string& bytes) {
#if defined(_WIN32)
    return write_plain(bytes);
#else
    std::string temporary = kFloorFolder + ".ViewGroups.xml.floor-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), kFloorPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int folder = ::open(kFloorFolder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
#endif
}

} // namespace

int main(int argc, char** argv) {
    long frustum_files = 0;
    bool durable = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frustum-files") == 0 && i + 1 < argc)
            frustum_files = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--durable") == 0)
            durable = true;
    }

    std::string bytes;
    if (!read_whole_file(kFloorPath, bytes)) {
        std::fprintf(stderr, "copy_floor: cannot read %s\n", kFloorPath.c_str());
        return 1;
    }
    std::string record;
    for (long n = 0; n < frustum_files; ++n) {
        if (!read_whole_file("data/frustum_" + std::to_string(n) + ".csv", record)) {
            std::fprintf(stderr, "copy_floor: cannot read data/frustum_%ld.csv\n", n);
            return 1;
        }
    }
    if (!(durable ? write_durable(bytes) : write_plain(bytes))) {
        std::fprintf(stderr, "copy_floor: cannot write %s\n", kFloorPath.c_str());
        return 1;
    }
    return 0;
}
