// The names of the save's temporary files, and the sweep that removes those
// that killed runs left behind, and only those.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>

#include "files/new_file.h"
#include "files/save_pieces_posix.h"

namespace frustum_sync::files {
namespace {

// A temporary file's name: the prefix, eight letters or digits of the save's
// own, then ".tmp". A name that a person would not type, so that the sweep
// takes nothing of theirs.
constexpr std::size_t kLetters = 8;
constexpr std::string_view kSuffix = ".tmp";

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kLetters + kSuffix.size() ||
        name.substr(0, prefix.size()) != prefix || !name.ends_with(kSuffix))
        return false;
    for (const char c : name.substr(prefix.size(), kLetters))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

} // namespace

std::string temporary_prefix(const std::string& target_name) {
    return "." + target_name + ".frustum-sync-";
}

void TemporaryFile::Platform::next_name() {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003u ^
                              static_cast<unsigned long long>(std::time(nullptr)) ^
                              (counter++ * 0x9E3779B97F4A7C15ull) ^
                              reinterpret_cast<unsigned long long>(this);
    name = prefix;
    for (std::size_t i = 0; i < kLetters; ++i) {
        name += digits[seed % 36];
        seed /= 36;
    }
    name += kSuffix;
}

namespace {

// A leftover is removed only when it is certainly a killed run's own: its name
// has exactly the form above, it is a regular file, it belongs to the user who
// runs the save, and no live run holds it. Each run holds an exclusive lock on
// its named temporary file for as long as it lives, so a file whose lock can
// be taken at once belongs to no live run. (Two runs saving in the same folder
// at the same moment are not guarded against: one could take the other's file
// in the instant between its creation and its lock, and that run then fails
// with the file unchanged.)
template <typename Owned> void remove_leftovers_of(int folder, Owned owned) {
    const uid_t user = ::geteuid();
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return;
    DIR* const listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!owned(std::string_view(entry->d_name))) continue;
        const Descriptor leftover(
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (leftover.get() < 0 || ::fstat(leftover.get(), &opened) != 0 ||
            !S_ISREG(opened.st_mode) || opened.st_uid != user)
            continue;
        if (::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) continue; // a live run's
        // Still the same file under that name, now that it is locked.
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace

void TemporaryFile::remove_leftovers(const ReplaceableFile& target) {
    const std::string prefix = temporary_prefix(target.platform_->name);
    remove_leftovers_of(target.platform_->folder.get(),
                        [&](std::string_view name) { return is_temporary_name(name, prefix); });
}

void remove_leftovers_in(const std::string& folder, bool (*owned)(std::string_view name)) {
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return;
    remove_leftovers_of(dir.get(), [&](std::string_view name) {
        // "." + the file's name + ".frustum-sync-" + the letters + ".tmp".
        constexpr std::string_view kMiddle = ".frustum-sync-";
        if (!name.starts_with('.') || name.size() < 1 + kMiddle.size() + kLetters + kSuffix.size())
            return false;
        const std::string_view file =
            name.substr(1, name.size() - 1 - kMiddle.size() - kLetters - kSuffix.size());
        return !file.empty() && owned(file) &&
               is_temporary_name(name, temporary_prefix(std::string(file)));
    });
}

} // namespace frustum_sync::files
