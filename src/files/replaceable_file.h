// The pieces that the save's policy (save_policy.cpp) stands on, one interface
// for every platform. Each piece does one thing and reports what happened as a
// StepError: nothing, a refusal for lack of permission, an operation that the
// system or file system does not have, or another failure, with the system's
// reason in words. The pieces throw nothing and write no sentence of their
// own: the order of the steps, what each result means, every message and every
// claim about the file's state are the policy's.
//
// Each platform's pieces live in small files with one job each:
//   replaceable_file_*.cpp    the file whose content is replaced
//   temporary_file_*.cpp      the temporary file that takes its place
//   access_carry_*.cpp        owner, group, ACL, extended attributes, attributes
//   temporary_names_*.cpp     the temporary files' names and the leftover sweep
//   held_interruptions_*.cpp  interruptions held off while a step must finish
// and share what they hold in save_pieces_*.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace frustum_sync::files {

// How one step went.
struct StepError {
    enum class Kind { none, permission, unsupported, other };
    // Which part of a step went wrong, where a step has parts that mean
    // different things.
    enum class Part {
        step,             // the step itself
        finding_the_file, // the file's place: its final path
        following_a_link, // a symbolic link on the way to the file
        reading_permissions,
        reading_attributes, // the list of extended attributes, or one (`subject`)
        giving_attribute,   // one extended attribute (`subject`)
        sticky_folder,      // a sticky folder lets only the file's owner replace it
        naming,             // giving the temporary file its name
    };

    Kind kind = Kind::none;
    Part part = Part::step;
    std::string reason;  // the system's reason, in words; empty where there is none
    std::string subject; // what the part concerned, such as an attribute's name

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

// Which extended attributes of a file its replacement carries, by name, and
// whether failing to carry one fails the save. The rule is the policy's.
enum class Carry { no, required, where_allowed };
using CarryRule = Carry (*)(std::string_view attribute);

// The file whose content is replaced, open for writing.
class ReplaceableFile {
public:
    enum class Opening { create_if_missing, existing_only };

    ReplaceableFile();
    ~ReplaceableFile();
    ReplaceableFile(const ReplaceableFile&) = delete;
    ReplaceableFile& operator=(const ReplaceableFile&) = delete;

    // Opens the file at `path` for writing, without waiting (a FIFO does not
    // wait for a reader) and, with existing_only, without creating it, and
    // finds out what replacing it needs. On POSIX systems a symbolic link is
    // followed first, link by link, to the file that gets the content; on
    // Windows the file's final path, whether it may be deleted and its
    // permissions are read (for a regular file that is not read-only). A
    // failure leaves everything as it was.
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

    // What the steps would meet that are not tried before the disk changes.
    // Whether the folder takes a new file (permission: it does not). Whether
    // the file may then be replaced: permission when only an in-place rewrite
    // can change it (a sticky folder), other when the save fails (a file that
    // is the root of a mount; on Windows, a file that may not be deleted).
    StepError forecast_new_file() const;
    StepError forecast_replacement() const;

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
// Without a name, it leaves nothing behind however the run ends: on POSIX
// systems it has no name in the folder until ready_for_replacing(); on Windows
// it has a hidden name and is marked for deletion until then. With a name
// (a file system that cannot make unnamed files), a kill can leave it behind;
// from the moment it has a name until it has taken the old file's place or
// been removed, it is under an exclusive lock, so that a later run can tell a
// leftover of a killed run from a live run's file.
class TemporaryFile {
public:
    enum class Naming { without_name, with_name };

    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Removes what runs that were killed while their temporary files could
    // not be removed left beside `target`: only files that are certainly
    // theirs, and nothing of a live run. Never fails: what cannot be removed
    // stays.
    static void remove_leftovers(const ReplaceableFile& target);

    // Makes the file beside `target`, which must outlive it. Unsupported
    // without_name where the file system cannot make such a file; a refusal
    // for lack of permission says that the folder takes no new file.
    StepError make(const ReplaceableFile& target, Naming naming);

    StepError write(std::string_view piece); // all of it, allocating nothing

    // Gives the file `target`'s owner and group (POSIX; nothing on Windows).
    // Fails when the system does not let this user give them.
    StepError take_owner_and_group_of(const ReplaceableFile& target);

    // Gives the file who may read and change `target` and how it is shown:
    // the extended attributes that `carry` keeps (the ACL among them) and the
    // permission bits, setuid, setgid and sticky included (POSIX), or
    // attributes and creation time (Windows; the permissions came with
    // make()).
    StepError keep_access_of(const ReplaceableFile& target, CarryRule carry);

    StepError flush();

    // The last step before the replacement. POSIX: gives the file its name in
    // the folder, if it has none yet (Part::naming), and closes it to show a
    // delayed write error (a network file system); its lock stays. Windows:
    // takes the deletion mark off.
    StepError ready_for_replacing();

    // Puts the file in `target`'s place in one step (Windows lets go of
    // `target`'s handle first, which would stop it). On failure the file is
    // still there to be removed.
    StepError replace(ReplaceableFile& target);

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
