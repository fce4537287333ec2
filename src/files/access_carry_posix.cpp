// Carrying who may read and change the file onto its replacement: owner,
// group, the extended attributes the policy keeps (the ACL among them) and the
// permission bits.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "files/save_pieces_posix.h"

namespace frustum_sync::files {
namespace {

// The names of `from`'s extended attributes, each ending in a null; empty
// where the file system has none.
StepError list_attributes(int from, std::string& names) {
    for (;;) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return {};
            return system_error(errno, StepError::Part::reading_attributes);
        }
        if (size == 0) return {};
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = ::flistxattr(from, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            return {};
        }
        if (errno != ERANGE) // ERANGE: the list grew meanwhile; ask again
            return system_error(errno, StepError::Part::reading_attributes);
    }
}

// Gives `to` the extended attributes of `from` that `carry` keeps.
StepError keep_extended_attributes(int from, int to, CarryRule carry) {
    std::string names;
    if (StepError error = list_attributes(from, names)) return error;
    std::string value;
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t end = names.find('\0', start);
        const std::string_view name(names.data() + start,
                                    (end == std::string::npos ? names.size() : end) - start);
        start = end == std::string::npos ? names.size() : end + 1;
        const Carry kept = carry(name);
        if (kept == Carry::no) continue;
        const std::string name_text(name);
        ssize_t got = 0;
        for (;;) {
            got = ::fgetxattr(from, name_text.c_str(), nullptr, 0);
            if (got < 0) break;
            value.resize(static_cast<std::size_t>(got));
            got = ::fgetxattr(from, name_text.c_str(), value.data(), value.size());
            if (got >= 0 || errno != ERANGE) break;
        }
        if (got < 0) {
            if (errno == ENODATA) continue; // removed meanwhile
            if (kept == Carry::where_allowed) continue;
            StepError error = system_error(errno, StepError::Part::reading_attributes);
            error.subject = name_text;
            return error;
        }
        if (::fsetxattr(to, name_text.c_str(), value.data(), static_cast<std::size_t>(got), 0) !=
                0 &&
            kept == Carry::required) {
            StepError error = system_error(errno, StepError::Part::giving_attribute);
            error.subject = name_text;
            return error;
        }
    }
    return {};
}

} // namespace

StepError TemporaryFile::take_owner_and_group_of(const ReplaceableFile& target) {
    const struct stat& status = target.platform_->status;
    if (::fchown(platform_->fd.get(), status.st_uid, status.st_gid) != 0)
        return system_error(errno);
    return {};
}

// The extended attributes first, and the permission bits last, setuid, setgid
// and sticky included (the owner and group came before: changing them clears
// the setuid and setgid bits).
StepError TemporaryFile::keep_access_of(const ReplaceableFile& target, CarryRule carry) {
    const int to = platform_->fd.get();
    if (StepError error = keep_extended_attributes(target.platform_->file.get(), to, carry))
        return error;
    if (::fchmod(to, target.platform_->status.st_mode & 07777) != 0) return system_error(errno);
    return {};
}

} // namespace frustum_sync::files
