// The file pieces that the save of the view-group file is made of, one
// implementation per platform (replaceable_file_posix.cpp,
// replaceable_file_windows.cpp). The order of the steps, what each failure
// means and the diagnostics are the save's own (viewgroups/file_replace.cpp);
// the pieces here only do one thing each and say how it went.
//
// A step that the save orders reports how it went as a StepError: nothing, a
// refusal for lack of permission (the only refusal that may send the save to
// an in-place rewrite), or any other failure, each with the system's reason in
// words. Parts of a step that only one platform has (following symbolic links,
// finding a file's final path, reading an ACL or extended attributes) throw
// Failure with their own words, naming the path.
//
// Where the platforms differ in what the save can do, a piece reports it as a
// fact: a replacement that POSIX refuses for lack of permission (a sticky
// folder) is reported as such, while Windows reports every refused replacement
// as a plain failure; Windows finds out before writing whether the old file may
// be replaced (known_replacement_refusal), POSIX only when it tries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace frustum_sync::files {

// How one step went.
struct StepError {
    enum class Kind { none, permission, other };

    Kind kind = Kind::none;
    std::string reason; // the system's reason, in words; empty for none

    explicit operator bool() const { return kind != Kind::none; }
    bool for_permission() const { return kind == Kind::permission; }
};

// Holds off, from hold() until it goes away, the interruptions that would end
// the run from outside (signals on POSIX systems; Ctrl+C, Ctrl+Break and the
// closing of the console on Windows): they take their course afterwards, once
// the step they would have cut short is over. One per save.
class HeldInterruptions {
public:
    HeldInterruptions() = default;
    ~HeldInterruptions();
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;

    void hold();

private:
    bool holding_ = false;
};

// Whether `size` bytes go beyond what this process may write to one file (its
// file-size limit, ulimit -f; Windows has none): other, with the system's
// reason, or none.
StepError file_size_limit_refusal(std::uint64_t size);

// The file whose content is replaced, open for writing.
class ReplaceableFile {
public:
    enum class Opening { create_if_missing, existing_only };

    ReplaceableFile();
    ~ReplaceableFile();
    ReplaceableFile(const ReplaceableFile&) = delete;
    ReplaceableFile& operator=(const ReplaceableFile&) = delete;

    // Opens the file at `path` for writing, without waiting (a FIFO does not
    // wait for a reader) and, with existing_only, without creating it. On
    // POSIX systems a symbolic link is followed first, link by link, to the
    // file that gets the content; a refusal's reason says that the file must
    // be writable. A failure leaves everything as it was.
    StepError open(const std::string& path, Opening opening);

    // What the open file is, in words, when it is not a regular file ("it is a
    // folder", ...); nullptr for a regular file.
    const char* not_a_regular_file() const;
    // Whether the file carries the read-only attribute (Windows; on POSIX
    // systems the open refuses such a file already).
    bool read_only() const;
    // How many names (hard links) the file has; 1 when the system cannot tell.
    std::uint64_t names() const;
    // Whether the file's owner or group is one that a new file made by this
    // user could not be given (POSIX: the user is not root, and the file is
    // another user's or its group is not one of the user's). Never on Windows,
    // where who may read the file is its access list, which the temporary file
    // is made with.
    bool owner_or_group_is_not_the_users() const;

    // Finds out, before anything is made, what replacing the file needs: on
    // Windows where the file really is, whether it may be deleted and its
    // permissions, with which the temporary file is made. Nothing on POSIX
    // systems, where the open did it. Throws Failure when it cannot.
    void prepare_replacement();

    // The rules that predict, without making or changing anything, the steps
    // that the check mode cannot try. Whether the folder takes a new file
    // (permission: it does not); whether the file may then be replaced
    // (permission: only an in-place rewrite can change it, and the reason
    // says why, such as a sticky folder; other: the save fails).
    StepError forecast_new_file() const;
    StepError forecast_replacement() const;

    // A replacement that is known to be refused before anything is written
    // (Windows: the file may not be deleted); none on POSIX systems, where
    // only the replacement itself tells.
    StepError known_replacement_refusal() const;

    // Lets go of the file before a temporary file takes its place: Windows
    // closes the tool's own handle, which would stop the replacement. POSIX
    // systems keep it, for the in-place rewrite that a replacement refused for
    // lack of permission leads to.
    void let_go_before_replacing();

    // The in-place rewrite: reserve room for `size` bytes without changing
    // the file's length, go back to its start, write, cut to `size`, flush.
    StepError reserve(std::uint64_t size);
    StepError rewind();
    StepError write(std::string_view piece); // all of it, allocating nothing
    StepError cut(std::uint64_t size);
    StepError flush();

    // Closes the file. Errors are not reported: it is called only once the
    // content is complete and confirmed on disk, or has been replaced.
    void close();

    struct Platform;

private:
    friend class TemporaryFile;
    std::unique_ptr<Platform> platform_;
};

// A temporary file beside a ReplaceableFile, which takes its place. Removed
// when it goes away, unless it took that place.
//
// On POSIX systems it has no name where the file system allows it, until
// name(); elsewhere a hidden name from the start. From the moment it has a name
// until it has taken the old file's place or been removed, interruptions are
// held and the file is under an exclusive lock, so that a later run can tell a
// leftover of a killed run from a live run's file.
//
// On Windows it has a hidden name and is marked for deletion as soon as it
// exists, so that the system removes it however the run ends; the mark comes
// off in ready_for_replacing(), with interruptions held from then on.
class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Removes what runs that were killed while their temporary files could
    // not be removed left beside `target`, and nothing of a live run. Never
    // fails: what cannot be removed stays.
    static void remove_leftovers(const ReplaceableFile& target);

    // Makes the file beside `target`, which must outlive it; `held` holds
    // interruptions once the file could be left behind. A refusal for lack of
    // permission says that the folder takes no new file.
    StepError make(const ReplaceableFile& target, HeldInterruptions& held);

    StepError write(std::string_view piece); // all of it, allocating nothing

    // Gives the file `target`'s owner and group (POSIX; nothing on Windows).
    // Fails when the system does not let this user give them.
    StepError take_owner_and_group_of(const ReplaceableFile& target);

    // Gives the file who may read and change `target` and how it is shown:
    // ACL, extended attributes and permission bits (POSIX), or
    // attributes and creation time (Windows; the permissions came with
    // make()).
    StepError keep_access_of(const ReplaceableFile& target);

    StepError flush();

    // Gives the file a name in the folder, if it has none yet (POSIX).
    StepError name();

    // The last step before the replacement. POSIX: closes the file to show a
    // delayed write error (a network file system); its lock stays. Windows:
    // takes the deletion mark off.
    StepError ready_for_replacing();

    // Puts the file in `target`'s place in one step. On failure the file is
    // still there to be removed.
    StepError replace(const ReplaceableFile& target);

    // Makes the replacement durable. Errors are no failure: the file is in
    // place already.
    void make_durable(const ReplaceableFile& target);

    // Removes the file now.
    void discard();

    struct Platform;

private:
    std::unique_ptr<Platform> platform_;
};

} // namespace frustum_sync::files
