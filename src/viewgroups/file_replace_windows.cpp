#include "viewgroups/file_replace.h"
#include "viewgroups/save_steps.h"

#include "files/windows_files.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/failure.h"

namespace frustum_sync::viewgroups {
namespace {

using files::Handle;
using files::Wanted;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path may name a pipe: its server must not act in the tool's name.
constexpr DWORD kNoImpersonation = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The rename through a handle that takes flags (Windows 10 version 1607 and
// later). Named here because the compiler's headers declare it only for newer
// targets than the one they build for.
constexpr auto kFileRenameInfoWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD error,
                       Wanted wanted = Wanted::writing) {
    throw Failure(path + ": " + what + ": " + files::describe_system_error(error, wanted));
}

// The errors by which a system or a file system says that it does not know an
// operation at all.
bool unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Holds off the interruptions that end a console program while it lives.
// Ctrl+C and Ctrl+Break are taken and end the run when the step is over, with
// the status they would have ended it with. Closing the console window,
// logging off and shutting down wait for the step (the system allows them a
// few seconds) and then take their usual course.
class HeldInterruptions {
public:
    HeldInterruptions() {
        // One event for the whole run, so that a handler never waits on a
        // handle that has been closed meanwhile.
        if (step_over_ == nullptr) step_over_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (step_over_ != nullptr) ResetEvent(step_over_);
        interrupted_ = false;
        installed_ = SetConsoleCtrlHandler(&handler, TRUE) != 0;
    }
    ~HeldInterruptions() {
        if (installed_) SetConsoleCtrlHandler(&handler, FALSE);
        if (step_over_ != nullptr) SetEvent(step_over_);
        // A failure on its way to the program entry ends the run anyway.
        if (interrupted_ && std::uncaught_exceptions() == 0) ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;

private:
    // Runs on a thread of its own that the system starts for each event.
    static BOOL WINAPI handler(DWORD event) {
        if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
            interrupted_ = true;
            return TRUE;
        }
        if (step_over_ != nullptr) WaitForSingleObject(step_over_, INFINITE);
        return FALSE;
    }

    static inline std::atomic<bool> interrupted_{false};
    static inline HANDLE step_over_ = nullptr; // set while no step is held
    bool installed_ = false;
};

// Writes each piece at the handle's file position; a failed write throws with
// `what` and the system's reason. Nothing is allocated unless a write fails.
class HandleSink final : public ByteSink {
public:
    HandleSink(HANDLE file, const std::string& path, const char* what)
        : file_(file), path_(path), what_(what) {}

    void write(std::string_view piece) override {
        while (!piece.empty()) {
            const DWORD chunk =
                piece.size() < (DWORD(1) << 30) ? static_cast<DWORD>(piece.size()) : DWORD(1) << 30;
            DWORD written = 0;
            if (!WriteFile(file_, piece.data(), chunk, &written, nullptr))
                fail(path_, what_, GetLastError());
            if (written == 0) fail(path_, what_, ERROR_WRITE_FAULT);
            piece.remove_prefix(written);
        }
    }

private:
    HANDLE file_;
    const std::string& path_;
    const char* what_;
};

// The attributes of the open file `file`, which must be a regular file.
DWORD regular_file_attributes(HANDLE file, const std::string& path) {
    const char* action = "cannot open the file for writing";
    DWORD attributes = 0;
    if (const char* kind =
            files::not_a_regular_file(file, path, action, Wanted::writing, attributes))
        throw Failure(path + ": " + action + ": " + kind);
    return attributes;
}

// The file that really gets the content: the end of any chain of symbolic
// links, as a full path. When the system cannot tell it, this fails and
// neither a link nor its target is touched.
std::wstring final_path(HANDLE file, const std::string& path) {
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            file, result.data(), static_cast<DWORD>(result.size()), FILE_NAME_NORMALIZED);
        if (length == 0) fail(path, "cannot work out where the file is", GetLastError());
        if (length < result.size()) {
            result.resize(length);
            return result;
        }
        result.resize(length); // too small: `length` counts the terminating null
    }
}

// The permissions of `file` (its discretionary access list) as a security
// descriptor for a new file; empty where the file system keeps no
// permissions.
std::vector<SECURITY_DESCRIPTOR> permissions_of(HANDLE file, const std::string& path) {
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) == 0)
        return {};
    DWORD needed = sizeof(SECURITY_DESCRIPTOR);
    std::vector<SECURITY_DESCRIPTOR> descriptor;
    for (;;) {
        descriptor.resize(needed / sizeof(SECURITY_DESCRIPTOR) + 1);
        const DWORD size = static_cast<DWORD>(descriptor.size() * sizeof(SECURITY_DESCRIPTOR));
        if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), size,
                                    &needed))
            return descriptor;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size)
            fail(path, "cannot read the file's permissions (the file is unchanged)",
                 GetLastError());
    }
}

// Opens `target` for deletion and closes it again: replacing the file needs
// that right, and another program that holds the file without letting it be
// deleted would stop the replacement. Fails at once with "the file is open in
// another program" in that case. Returns false when deleting is not allowed
// (which only matters if a temporary file can be made).
bool may_delete(const std::wstring& target, const std::string& path) {
    Handle probe(CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe.valid()) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return false;
    fail(path, "cannot open the file for writing", error);
}

// The start of the names of this tool's temporary files for `target_name`:
// "~<name without extension>.frustum-sync-", then "<process>-<n>.tmp".
std::wstring temporary_prefix(const std::wstring& target_name) {
    std::wstring stem = target_name.substr(0, target_name.rfind(L'.'));
    if (stem.empty()) stem = target_name;
    return L"~" + stem + L".frustum-sync-";
}

// Removes what a run that was killed in the moments its temporary file was
// not marked for deletion left in the folder. A live run holds its temporary
// file open without letting anyone delete it, so deleting fails for it; what
// can be deleted belongs to no live run. Nothing here fails the save.
void remove_leftovers(const std::wstring& folder, const std::wstring& target_name) {
    const std::wstring pattern = folder + L"\\" + temporary_prefix(target_name) + L"*.tmp";
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::wstring leftover = folder + L"\\" + found.cFileName;
        // A leftover that took the read-only attribute from its file is
        // deleted only once that is cleared; for a live run's file both fail.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            SetFileAttributesW(leftover.c_str(),
                               found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        DeleteFileW(leftover.c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// A temporary file in the target's folder, with a hidden name
// ("~<name>.frustum-sync-<process>-<n>.tmp"). It is marked for deletion as
// soon as it exists, so that the system removes it when its handle closes,
// however the run ends (a failure, Ctrl+C, the process being killed); the mark
// is taken off only just before the file takes the old file's place.
class TemporaryFile {
public:
    TemporaryFile(const std::wstring& folder, const std::wstring& target_name,
                  SECURITY_ATTRIBUTES* security) {
        const std::wstring prefix = folder + L"\\" + temporary_prefix(target_name) +
                                    std::to_wstring(GetCurrentProcessId()) + L"-";
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            path_ = prefix + std::to_wstring(attempt) + L".tmp";
            file_.reset(CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_.valid()) break;
            error_ = GetLastError();
            if (error_ == ERROR_FILE_EXISTS || error_ == ERROR_ALREADY_EXISTS) continue;
            // A name held by a file that is being deleted, or by something
            // this user may not see, is denied too: only a free name that is
            // denied means that the folder refuses new files.
            if (error_ == ERROR_ACCESS_DENIED && name_is_taken()) continue;
            refused_ = error_ == ERROR_ACCESS_DENIED;
            return;
        }
        if (!file_.valid()) return;
        if (mark_for_deletion(true)) return;
        error_ = GetLastError();
        // A file system that cannot mark a file through its handle still gets
        // the file removed by name on every way out but a kill; any other
        // reason stands.
        if (unsupported(error_)) return;
        file_.close();
        remove_by_name();
    }

    ~TemporaryFile() {
        if (placed_ || !file_.valid()) return;
        if (!marked_) mark_for_deletion(true);
        // Closing comes first: a file cannot be deleted by name while the
        // tool's own unshared handle is open.
        file_.close();
        if (!marked_) remove_by_name();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool valid() const { return file_.valid(); }
    HANDLE get() const { return file_.get(); }
    DWORD error() const { return error_; }
    // True when the folder refused a new file for lack of permission.
    bool refused_for_permission() const { return refused_; }

    // Takes the mark off, if the file has one; false (with the system's error)
    // if that fails.
    bool clear_mark() { return !marked_ || mark_for_deletion(false); }

    // Sets or clears the mark; false (with the system's error) if that fails.
    bool mark_for_deletion(bool marked) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = marked ? TRUE : FALSE;
        if (!SetFileInformationByHandle(file_.get(), FileDispositionInfo, &disposition,
                                        sizeof disposition))
            return false;
        marked_ = marked;
        return true;
    }

    // The file now stands under the target's name: nothing to remove.
    void placed() { placed_ = true; }

private:
    // A temporary file that came out read-only (its permissions taken from a
    // read-only file) is deleted only once that attribute is cleared.
    void remove_by_name() const {
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_.c_str());
    }

    bool name_is_taken() const {
        if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }

    std::wstring path_;
    Handle file_;
    DWORD error_ = NO_ERROR;
    bool refused_ = false;
    bool marked_ = false;
    bool placed_ = false;
};

// Puts the file open as `file` in the place of `target` (a full path) in one
// step. Returns NO_ERROR or the system's error.
DWORD replace_through_handle(HANDLE file, const std::wstring& target) {
    // The request is the fixed part followed by the name and a terminating null.
    const std::size_t bytes =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> request(bytes / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& rename = request.front();
    rename.RootDirectory = nullptr;
    rename.FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename.FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));

    // POSIX semantics also replace a file that another program holds open
    // while letting it be deleted; that program keeps reading the old content.
    rename.Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    if (SetFileInformationByHandle(file, kFileRenameInfoWithFlags, &rename,
                                   static_cast<DWORD>(bytes)))
        return NO_ERROR;
    const DWORD error = GetLastError();
    if (!unsupported(error)) return error;
    // A system or file system without that rename (Windows before 10 version
    // 1809, FAT, Wine) replaces the file in one step as well, only not while
    // another program holds it open.
    rename.Flags = 0;
    rename.ReplaceIfExists = TRUE;
    if (SetFileInformationByHandle(file, FileRenameInfo, &rename, static_cast<DWORD>(bytes)))
        return NO_ERROR;
    return GetLastError();
}

// The folder refuses a new file for lack of permission, but the file itself is
// writable: rewrite it in place. This is the only reason for taking this path,
// and it keeps the promise as far as the platform lets it: the new size is
// known and its room reserved before the first byte is overwritten, the
// writing allocates nothing, and Ctrl+C waits until the file is whole again.
void rewrite_in_place(const std::string& path, HANDLE file, const FileContent& content) {
    const char* unchanged = "cannot reserve room for the new content (the file is unchanged)";
    const std::uint64_t size = content.size();
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        fail(path, unchanged, GetLastError());
    const auto allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    const auto length = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    if (size > allocated) {
        // Growing the room reserved for the file leaves its length as it is; a
        // reservation below the length would cut the file, so it never goes
        // below that.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size > length ? size : length);
        if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
            fail(path, unchanged, GetLastError());
    }

    const HeldInterruptions held;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        fail(path, "cannot write the file (it is unchanged)", GetLastError());
    const char* what = "cannot write the file, which was being rewritten in place and is now "
                       "incomplete";
    HandleSink sink(file, path, what);
    content.write(sink);
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        fail(path, what, GetLastError());
    if (!FlushFileBuffers(file)) fail(path, what, GetLastError());
}

// The rule that predicts, for the check, whether the temporary file can be
// made: whether this user's token may add a file to `folder`, by the folder's
// access list. When that cannot be told (the folder's permissions cannot be
// read), the check says the folder takes the file, and the run finds out.
bool folder_takes_new_file(const std::wstring& folder) {
    const SECURITY_INFORMATION wanted_parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(folder.c_str(), wanted_parts, nullptr, 0, &needed);
    if (needed == 0) return true;
    std::vector<SECURITY_DESCRIPTOR> descriptor(needed / sizeof(SECURITY_DESCRIPTOR) + 1);
    if (!GetFileSecurityW(folder.c_str(), wanted_parts, descriptor.data(),
                          static_cast<DWORD>(descriptor.size() * sizeof(SECURITY_DESCRIPTOR)),
                          &needed))
        return true;
    HANDLE process_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token))
        return true;
    const Handle own_token(process_token);
    HANDLE impersonation_token = nullptr;
    if (!DuplicateToken(process_token, SecurityImpersonation, &impersonation_token)) return true;
    const Handle checking_token(impersonation_token);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    DWORD wanted = FILE_ADD_FILE;
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (!AccessCheck(descriptor.data(), impersonation_token, wanted, &mapping, &privileges,
                     &privileges_size, &granted, &allowed))
        return true;
    return allowed != FALSE;
}

} // namespace

// The save's steps, in order. With `forecast`, the check: the same steps and
// calls up to the first one that would change the disk, and the rules beside
// the steps that follow; `content` is then only asked for its size.
void save_steps(const std::string& path, const FileContent& content, SaveForecast* forecast) {
    const std::wstring wide = files::wide_path(path);
    // Opening for writing first: a read-only file, anything but a regular
    // file, or a file that another program holds without letting it be
    // written, fails here before anything is written anywhere. Backup
    // semantics let a folder open too, so that it is reported as a folder.
    // The check opens an existing file with the same access and sharing,
    // without creating it, which writes nothing.
    Handle existing(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                forecast != nullptr ? OPEN_EXISTING : OPEN_ALWAYS,
                                FILE_FLAG_BACKUP_SEMANTICS | kNoImpersonation, nullptr));
    if (!existing.valid()) {
        const DWORD error = GetLastError();
        throw Failure(path + ": cannot open the file for writing: " +
                      files::describe_open_error(wide, error, Wanted::writing));
    }
    const DWORD attributes = regular_file_attributes(existing.get(), path);
    // Windows refuses to open a read-only file for writing. A user whom the
    // system lets open it anyway (Wine run as root) gets the same refusal here,
    // before a temporary file could take over the attribute and stay behind.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        throw Failure(path + ": cannot open the file for writing: access is denied: the file is "
                             "marked read-only");
    const std::wstring target = final_path(existing.get(), path);
    const bool deletable = may_delete(target, path);

    const std::size_t separator = target.rfind(L'\\');
    if (separator == std::wstring::npos)
        fail(path, "cannot work out where the file is", ERROR_BAD_PATHNAME);
    const std::wstring folder = target.substr(0, separator);
    const std::wstring name = target.substr(separator + 1);

    std::vector<SECURITY_DESCRIPTOR> permissions = permissions_of(existing.get(), path);
    if (forecast != nullptr) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(existing.get(), &information))
            forecast->names = information.nNumberOfLinks;
        const char* writable = "the view-group file can be written";
        if (!folder_takes_new_file(folder)) {
            forecast->in_place = true;
            forecast->said = std::string(writable) + ", but its folder does not take a new file";
            return;
        }
        if (!deletable)
            fail(path, "cannot replace the file (it is unchanged)", ERROR_ACCESS_DENIED);
        forecast->said = std::string(writable) + " and its folder takes a new file";
        return;
    }
    remove_leftovers(folder, name);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), permissions.data(), FALSE};
    TemporaryFile temporary(folder, name, permissions.empty() ? nullptr : &security);
    if (!temporary.valid()) {
        if (temporary.refused_for_permission()) {
            rewrite_in_place(path, existing.get(), content);
            if (!existing.close()) fail(path, "cannot write the file", GetLastError());
            return;
        }
        fail(path, "cannot make a temporary file beside it (the file is unchanged)",
             temporary.error());
    }
    // The folder takes new files, but the old one may not be replaced.
    if (!deletable) fail(path, "cannot replace the file (it is unchanged)", ERROR_ACCESS_DENIED);

    const char* unchanged = "cannot write the file (it is unchanged)";
    HandleSink sink(temporary.get(), path, unchanged);
    content.write(sink);
    // Keep the attributes that say how the file is shown and handled, and its
    // creation time; zero times leave the other times as they are.
    FILE_BASIC_INFO basic{};
    FILE_BASIC_INFO old_basic{};
    if (GetFileInformationByHandleEx(existing.get(), FileBasicInfo, &old_basic, sizeof old_basic))
        basic.CreationTime = old_basic.CreationTime;
    basic.FileAttributes =
        attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(temporary.get(), FileBasicInfo, &basic, sizeof basic))
        fail(path, unchanged, GetLastError());
    if (!FlushFileBuffers(temporary.get())) fail(path, unchanged, GetLastError());
    // The tool's own handle on the old file would stop the replacement.
    existing.close();

    {
        // Taking the mark off and the replacement go together: Ctrl+C waits
        // for both.
        const HeldInterruptions held;
        if (!temporary.clear_mark()) fail(path, unchanged, GetLastError());
        const DWORD error = replace_through_handle(temporary.get(), target);
        if (error != NO_ERROR) {
            temporary.mark_for_deletion(true);
            // The file may be deleted and no program holds it without letting
            // it be deleted (both checked above), so a refusal here comes from
            // a program that holds it open, which only a rename with POSIX
            // semantics can replace.
            fail(path, "cannot replace the file (it is unchanged)",
                 error == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : error);
        }
        temporary.placed();
    }
    // Make the new content and its name durable; the file is in place
    // already, so a file system that cannot flush is no failure.
    FlushFileBuffers(temporary.get());
}

} // namespace frustum_sync::viewgroups
