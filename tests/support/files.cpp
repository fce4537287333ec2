/*
 * Reads and writes test files in binary mode, so that line ends stay as given on Windows too, and
 * makes and clears the folders tests work in. A failed write throws, while clearing goes on past
 * errors.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace frustum_sync::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void remove_folder(const fs::path& folder) {
    // Errors land here instead of being thrown, because TemporaryFolder's destructor calls this
    // function.
    std::error_code ignored;
    // Restore write permission that a test may have taken away, then remove.
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

fs::path make_temporary_folder() {
    std::random_device random;
    for (;;) {
        const fs::path path =
            fs::temp_directory_path() /
            ("frustum-sync-test-" + std::to_string(random()) + std::to_string(random()));
        // False means the folder already existed, so the loop draws another name.
        if (fs::create_directories(path)) return path;
    }
}

} // namespace frustum_sync::testing
