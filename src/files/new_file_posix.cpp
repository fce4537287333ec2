// A new file made without a name where the file system allows it (else under
// a temporary name, locked), flushed, and then given its name in one step
// that never replaces anything.
#include "files/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "files/save_pieces_posix.h"

namespace frustum_sync::files {
namespace {

using Outcome = NewFileResult::Outcome;

NewFileResult failed(const StepError& error) {
    return {Outcome::failed, error.for_permission(), error.reason};
}

NewFileResult failed_with(int error) {
    return failed(system_error(error));
}

// A file made without a name gets `name` through /proc: a link that fails
// when the name is taken, so that nothing but the whole file ever has it.
NewFileResult name_unnamed(TemporaryFile::Platform& p, const std::string& name) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(p.fd.get());
    if (::linkat(AT_FDCWD, proc_path.c_str(), p.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return {Outcome::made, false, {}};
    if (errno == EEXIST) return {Outcome::name_taken, false, {}};
    return failed_with(errno);
}

// A file made under a temporary name gets `name` as a second link, which
// fails when the name is taken; the temporary name then goes.
NewFileResult name_named(TemporaryFile::Platform& p, const std::string& name) {
    if (::linkat(p.folder, p.name.c_str(), p.folder, name.c_str(), 0) == 0)
        return {Outcome::made, false, {}};
    const int error = errno;
    if (error == EEXIST) return {Outcome::name_taken, false, {}};
#ifdef RENAME_NOREPLACE
    // A file system without hard links (FAT, some network file systems) says
    // so with these errors; there the rename that refuses to replace a file
    // gives the name in one step as well. Any other error stands.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) {
        if (::renameat2(p.folder, p.name.c_str(), p.folder, name.c_str(), RENAME_NOREPLACE) == 0) {
            p.named = false; // the temporary name is gone with the rename
            return {Outcome::made, false, {}};
        }
        if (errno == EEXIST) return {Outcome::name_taken, false, {}};
        return failed_with(errno);
    }
#endif
    return failed_with(error);
}

} // namespace

NewFileResult make_new_file(const std::string& folder, const std::string& name,
                            std::string_view bytes) {
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return failed_with(errno);
    // Declared before the temporary file, so that interruptions stay held
    // until its temporary name is gone.
    HeldInterruptions held;
    TemporaryFile::Platform p(dir.get(), name);
    // On every way out, the temporary name goes (and the file with it, unless
    // it has its name by then).
    struct Discarded {
        TemporaryFile::Platform& p;
        ~Discarded() { p.discard(); }
    } discarded{p};
    bool unnamed = false;
#ifdef O_TMPFILE
    // Naming the file later goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        p.fd.reset(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (p.fd.get() >= 0) unnamed = true;
        // Only a file system that cannot make unnamed files says so; any
        // other reason (no space, no handle, no permission) stands.
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failed_with(errno);
    }
#endif
    if (!unnamed) {
        // A named temporary file could be left behind by an interruption from
        // the moment it exists: interruptions are held from before it is made.
        held.hold();
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && !p.named; ++attempt) {
            p.next_name();
            p.fd.reset(
                ::openat(dir.get(), p.name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
            if (p.fd.get() >= 0) {
                p.named = true;
                p.lock_it();
            } else if ((error = errno) != EEXIST) {
                break;
            }
        }
        if (!p.named) return failed_with(error);
    }
    if (const StepError error = write_all(p.fd.get(), bytes)) return failed(error);
    if (::fsync(p.fd.get()) != 0) return failed_with(errno);
    const NewFileResult result = unnamed ? name_unnamed(p, name) : name_named(p, name);
    p.discard();
    // The new name on disk before anything that counts on it: a folder that
    // cannot be flushed is no failure, the file has its name already.
    if (result.outcome == Outcome::made) ::fsync(dir.get());
    return result;
}

} // namespace frustum_sync::files
