// The save's policy, the same on every platform: its steps and their order,
// what each failure means, the diagnostic each step gives, and the check mode
// that goes through the same steps up to the first one that would change the
// disk. The file pieces it stands on are in replaceable_file.h.
#include "files/save_policy.h"

#include <string>
#include <string_view>

#include "common/failure.h"
#include "files/replaceable_file.h"

namespace frustum_sync::files {
namespace {

constexpr const char* kNotOpened = "cannot open the file for writing";
constexpr const char* kUnchanged = "cannot write the file (it is unchanged)";
constexpr const char* kNoTemporary =
    "cannot make a temporary file beside it (the file is unchanged)";
constexpr const char* kNotReplaced = "cannot replace the file (it is unchanged)";
constexpr const char* kIncomplete =
    "cannot write the file, which was being rewritten in place and is now incomplete";

[[noreturn]] void fail(const std::string& path, std::string_view what, const StepError& error,
                       std::string_view tail = {}) {
    throw Failure(path + ": " + std::string(what) + ": " + error.reason + std::string(tail));
}

// What a failed open means: where the file is could not be found out, or it
// could not be opened for writing (for lack of permission: it must be
// writable), or its permissions could not be read.
[[noreturn]] void fail_to_open(const std::string& path, const StepError& error) {
    switch (error.part) {
    case StepError::Part::finding_the_file:
        fail(path, "cannot work out where the file is", error);
    case StepError::Part::following_a_link:
        fail(path, "cannot work out where the symbolic link points", error);
    case StepError::Part::reading_permissions:
        fail(path, "cannot read the file's permissions (the file is unchanged)", error);
    default:
        if (error.for_permission())
            fail(path, kNotOpened, error,
                 "; the file must be writable for the user who runs frustum-sync");
        fail(path, kNotOpened, error);
    }
}

// What a failed carry of who may read the file means.
[[noreturn]] void fail_to_carry(const std::string& path, const StepError& error) {
    switch (error.part) {
    case StepError::Part::reading_attributes:
        if (error.subject.empty())
            fail(path, "cannot read the file's extended attributes (the file is unchanged)", error);
        fail(path,
             "cannot read the file's extended attribute " + error.subject +
                 " (the file is unchanged)",
             error);
    case StepError::Part::giving_attribute:
        fail(path,
             "cannot give the new file the extended attribute " + error.subject +
                 " (the file is unchanged)",
             error);
    default:
        fail(path, kUnchanged, error);
    }
}

// Which extended attributes of the old file the replacement carries, and
// whether failing to carry one fails the save. The ACL and the user's own
// attributes decide who may read the file or what it means to other programs:
// the replacement does not stand without them. The security label is kept
// where the system lets this user set it; elsewhere the folder's default label
// applies, as for any new file. Attributes that give privileges
// (security.capability) or belong to the system (trusted.*) are never copied.
Carry carry_of(std::string_view name) {
    if (name.substr(0, 5) == "user.") return Carry::required;
    if (name == "system.posix_acl_access") return Carry::required;
    if (name == "security.selinux") return Carry::where_allowed;
    return Carry::no;
}

// Why the file would be rewritten in place rather than replaced, in words.
std::string in_place_reason(const StepError& refusal) {
    if (refusal.part == StepError::Part::sticky_folder)
        return "its folder is sticky and lets only the file's owner replace it";
    return refusal.reason;
}

// Hands each piece to a file's write; a failed write throws with `what` and the
// system's reason. Nothing is allocated unless a write fails.
template <typename File> class FileSink final : public ByteSink {
public:
    FileSink(File& file, const std::string& path, const char* what)
        : file_(file), path_(path), what_(what) {}

    void write(std::string_view piece) override {
        if (const StepError error = file_.write(piece)) fail(path_, what_, error);
    }

private:
    File& file_;
    const std::string& path_;
    const char* what_;
};

// The first step of an in-place rewrite, and the check's as well: a rewrite
// that the process's file-size limit would cut fails before the first byte.
void refuse_beyond_size_limit_in_place(const std::string& path, std::uint64_t size) {
    if (file_size_limit_refusal(size))
        throw Failure(path + ": cannot rewrite the file in place: the new content (" +
                      std::to_string(size) +
                      " bytes) is larger than this process may write to "
                      "a file (ulimit -f); the file is unchanged");
}

// The folder refuses a new file (or a sticky folder refuses the replacement)
// for lack of permission, or a new file could not be given the file's owner
// and group, but the file itself is writable: rewrite it in place, which keeps
// owner, group, mode, ACL and attributes by its nature. These are the only
// reasons for taking this path, and it keeps the promise as far as the
// platform lets it: the new size is known, checked against the file-size
// limit and its room reserved before the first byte is overwritten, the
// writing allocates nothing, and interruptions wait until the file is whole
// again.
void rewrite_in_place(const std::string& path, ReplaceableFile& file, const FileContent& content,
                      HeldInterruptions& held) {
    const std::uint64_t size = content.size();
    refuse_beyond_size_limit_in_place(path, size);
    if (const StepError error = file.reserve(size))
        fail(path, "cannot reserve room for the new content (the file is unchanged)", error);
    held.hold();
    if (const StepError error = file.rewind()) fail(path, kUnchanged, error);
    FileSink sink(file, path, kIncomplete);
    content.write(sink);
    if (const StepError error = file.cut(size)) fail(path, kIncomplete, error);
    if (const StepError error = file.flush()) fail(path, kIncomplete, error);
    // The content is complete and the flush confirmed it is on disk: an error
    // that closing reports now concerns nothing the file still lacks, so it
    // fails nothing.
    file.close();
}

// The check: what the save would do with `file`, found out by the rules that
// predict the steps it cannot try without writing.
SaveForecast forecast_steps(const std::string& path, const ReplaceableFile& file,
                            std::uint64_t size) {
    const std::uint64_t names = file.names();
    // Making the temporary file: the same refusals as the save's; lack of
    // permission sends the save in place, anything else fails it.
    if (const StepError error = file.forecast_new_file()) {
        if (!error.for_permission()) fail(path, kNoTemporary, error);
        refuse_beyond_size_limit_in_place(path, size);
        return {true, "its folder does not let this user add a file", names};
    }
    // A new file that could not be given the file's owner and group: the save
    // rewrites it in place, and says why, with a sticky folder's refusal too.
    if (file.owner_or_group_is_not_the_users()) {
        refuse_beyond_size_limit_in_place(path, size);
        std::string said = "its owner or group is not the user's, which a new file could not keep";
        if (const StepError error = file.forecast_replacement(); error.for_permission())
            said += ", and " + in_place_reason(error);
        return {true, said, names};
    }
    // Writing the temporary file.
    if (const StepError error = file_size_limit_refusal(size)) fail(path, kUnchanged, error);
    // Putting it in the file's place: a refusal for lack of permission sends
    // the save in place, anything else fails it.
    if (const StepError error = file.forecast_replacement()) {
        if (!error.for_permission()) fail(path, kNotReplaced, error);
        refuse_beyond_size_limit_in_place(path, size);
        return {true, in_place_reason(error), names};
    }
    return {false, "its folder takes a new file", names};
}

// The save's steps, in order. With `forecast`, the check: the same steps and
// calls up to the first one that would change the disk, and the rules beside
// the steps that follow; `content` is then only asked for its size.
void save_steps(const std::string& path, const FileContent& content, SaveForecast* forecast) {
    // Opening for writing first: a read-only or append-only file, a file that
    // another program holds without letting it be written, or anything but a
    // regular file fails here before anything is written anywhere. The check
    // opens an existing file the same way without creating it, which writes
    // nothing.
    ReplaceableFile file;
    if (const StepError error =
            file.open(path, forecast != nullptr ? ReplaceableFile::Opening::existing_only
                                                : ReplaceableFile::Opening::create_if_missing))
        fail_to_open(path, error);
    if (const char* kind = file.not_a_regular_file())
        throw Failure(path + ": " + kNotOpened + ": " + kind);
    // A user whom the system lets open a read-only file anyway (Wine run as
    // root) gets the same refusal here, before a temporary file could take
    // over the attribute and stay behind.
    if (file.read_only())
        throw Failure(path + ": " + kNotOpened +
                      ": access is denied: the file is marked read-only");

    if (forecast != nullptr) {
        *forecast = forecast_steps(path, file, content.size());
        return;
    }

    TemporaryFile::remove_leftovers(file);

    // Declared before the temporary file, so that interruptions stay held
    // until that file has taken the old one's place or been removed.
    HeldInterruptions held;
    // Who may read the file never changes: a file whose owner or group a new
    // file could not be given is rewritten in place, which keeps them.
    if (file.owner_or_group_is_not_the_users()) {
        rewrite_in_place(path, file, content, held);
        return;
    }
    // A temporary file without a name leaves nothing behind however the run
    // ends. One with a name could be left behind by an interruption from the
    // moment it exists: interruptions are held from before it is made.
    TemporaryFile temporary;
    StepError made = temporary.make(file, TemporaryFile::Naming::without_name);
    if (made.kind == StepError::Kind::unsupported) {
        held.hold();
        made = temporary.make(file, TemporaryFile::Naming::with_name);
    }
    if (made) {
        // A folder that takes no new file for lack of permission.
        if (!made.for_permission()) fail(path, kNoTemporary, made);
        temporary.discard();
        rewrite_in_place(path, file, content, held);
        return;
    }
    // The folder takes new files; whether the old one may be replaced, where
    // that is known before writing: a sticky folder's refusal for lack of
    // permission sends the save in place, any other refusal fails it.
    if (const StepError error = file.forecast_replacement()) {
        if (!error.for_permission()) fail(path, kNotReplaced, error);
        temporary.discard();
        rewrite_in_place(path, file, content, held);
        return;
    }
    // The owner and group first: a system that does not let them be given
    // (root on a network file system that maps it to nobody, in a user
    // namespace without the owner) sends the save in place as well. So the
    // permission bits, setuid and setgid included, are carried only onto a
    // file that has the old owner and group.
    if (temporary.take_owner_and_group_of(file)) {
        temporary.discard();
        rewrite_in_place(path, file, content, held);
        return;
    }

    FileSink sink(temporary, path, kUnchanged);
    content.write(sink);
    if (const StepError error = temporary.keep_access_of(file, carry_of))
        fail_to_carry(path, error);
    if (const StepError error = temporary.flush()) fail(path, kUnchanged, error);
    // From here until the file has taken the old one's place or been removed,
    // it has a name that an interruption could leave behind.
    held.hold();
    if (const StepError error = temporary.ready_for_replacing()) {
        if (error.part == StepError::Part::naming)
            fail(path, "cannot name the temporary file (the file is unchanged)", error);
        fail(path, kUnchanged, error);
    }
    if (const StepError error = temporary.replace(file)) {
        // A sticky folder (such as /tmp) takes new files from everyone but
        // lets only a file's owner replace it: a refusal for lack of
        // permission, as when the folder takes no new file at all.
        if (!error.for_permission()) fail(path, kNotReplaced, error);
        temporary.discard();
        rewrite_in_place(path, file, content, held);
        return;
    }
    file.close();
    temporary.make_durable(file);
}

} // namespace

void replace_file_content(const std::string& path, const FileContent& content) {
    save_steps(path, content, nullptr);
}

SaveForecast forecast_file_replacement(const std::string& path, std::uint64_t size) {
    // Only the size of the content is asked for.
    class Sized final : public FileContent {
    public:
        explicit Sized(std::uint64_t size) : size_(size) {}
        std::uint64_t size() const override { return size_; }
        void write(ByteSink&) const override {}

    private:
        std::uint64_t size_;
    } content(size);
    SaveForecast forecast;
    save_steps(path, content, &forecast);
    return forecast;
}

} // namespace frustum_sync::files
