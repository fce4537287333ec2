#include "files/replaceable_file.h"

#include "files/windows_files.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace frustum_sync::files {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path may name a pipe: its server must not act in the tool's name.
constexpr DWORD kNoImpersonation = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The rename through a handle that takes flags (Windows 10 version 1607 and
// later). Named here because the compiler's headers declare it only for newer
// targets than the one they build for.
constexpr auto kFileRenameInfoWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// A refusal for lack of permission, or any other failure, with the system's
// reason in the words for a file that is to be written.
StepError system_error(DWORD error) {
    return {error == ERROR_ACCESS_DENIED ? StepError::Kind::permission : StepError::Kind::other,
            describe_system_error(error, Wanted::writing)};
}

// A failure that the save cannot get around, whatever the error.
StepError failure(DWORD error) {
    return {StepError::Kind::other, describe_system_error(error, Wanted::writing)};
}

[[noreturn]] void fail(const std::string& path, const std::string& what, DWORD error) {
    throw Failure(path + ": " + what + ": " + describe_system_error(error, Wanted::writing));
}

// The errors by which a system or a file system says that it does not know an
// operation at all.
bool unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Writes all of `piece` at the handle's file position. Allocates nothing unless
// a write fails.
StepError write_all(HANDLE file, std::string_view piece) {
    while (!piece.empty()) {
        const DWORD chunk =
            piece.size() < (DWORD(1) << 30) ? static_cast<DWORD>(piece.size()) : DWORD(1) << 30;
        DWORD written = 0;
        if (!WriteFile(file, piece.data(), chunk, &written, nullptr))
            return system_error(GetLastError());
        if (written == 0) return system_error(ERROR_WRITE_FAULT);
        piece.remove_prefix(written);
    }
    return {};
}

// What HeldInterruptions holds off: Ctrl+C and Ctrl+Break are taken and end
// the run when the step is over, with the status they would have ended it
// with. Closing the console window, logging off and shutting down wait for the
// step (the system allows them a few seconds) and then take their usual
// course. One save at a time.
std::atomic<bool> interrupted{false};
HANDLE step_over = nullptr; // set while no step is held
bool handler_installed = false;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI interruption_handler(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted = true;
        return TRUE;
    }
    if (step_over != nullptr) WaitForSingleObject(step_over, INFINITE);
    return FALSE;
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

// Whether this user's token may add a file to `folder`, by the folder's access
// list. When that cannot be told (the folder's permissions cannot be read),
// the folder is taken to take the file, and the run finds out.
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

// The start of the names of this tool's temporary files for `target_name`:
// "~<name without extension>.frustum-sync-", then "<process>-<n>.tmp".
std::wstring temporary_prefix(const std::wstring& target_name) {
    std::wstring stem = target_name.substr(0, target_name.rfind(L'.'));
    if (stem.empty()) stem = target_name;
    return L"~" + stem + L".frustum-sync-";
}

// Whether what follows the prefix in a name is exactly "<process>-<n>.tmp",
// both numbers in decimal: a name that a person would not type, so that the
// leftover sweep takes nothing of theirs.
bool is_temporary_suffix(std::wstring_view rest) {
    constexpr std::wstring_view kSuffix = L".tmp";
    if (!rest.ends_with(kSuffix)) return false;
    rest.remove_suffix(kSuffix.size());
    const std::size_t dash = rest.find(L'-');
    if (dash == std::wstring_view::npos || dash == 0 || dash + 1 == rest.size() || dash > 10 ||
        rest.size() - dash - 1 > 3)
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && !(rest[i] >= L'0' && rest[i] <= L'9')) return false;
    return true;
}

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

} // namespace

HeldInterruptions::~HeldInterruptions() {
    if (!holding_) return;
    if (handler_installed) SetConsoleCtrlHandler(&interruption_handler, FALSE);
    handler_installed = false;
    if (step_over != nullptr) SetEvent(step_over);
    // A failure on its way to the program entry ends the run anyway.
    if (interrupted && std::uncaught_exceptions() == 0) ExitProcess(STATUS_CONTROL_C_EXIT);
}

void HeldInterruptions::hold() {
    if (holding_) return;
    // One event for the whole run, so that a handler never waits on a handle
    // that has been closed meanwhile.
    if (step_over == nullptr) step_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (step_over != nullptr) ResetEvent(step_over);
    interrupted = false;
    handler_installed = SetConsoleCtrlHandler(&interruption_handler, TRUE) != 0;
    holding_ = true;
}

StepError file_size_limit_refusal(std::uint64_t) {
    return {};
}

// ---- The file whose content is replaced ---------------------------------------

struct ReplaceableFile::Platform {
    std::string path; // as the save was given it, for the diagnostics
    Handle file;
    DWORD attributes = 0;
    const char* not_regular = nullptr;
    std::wstring target; // the full path of the file that gets the content
    std::wstring folder;
    std::wstring name;
    bool deletable = false;
    std::vector<SECURITY_DESCRIPTOR> permissions;
};

ReplaceableFile::ReplaceableFile() : platform_(std::make_unique<Platform>()) {}
ReplaceableFile::~ReplaceableFile() = default;

StepError ReplaceableFile::open(const std::string& path, Opening opening) {
    Platform& p = *platform_;
    p.path = path;
    const std::wstring wide = wide_path(path);
    // A read-only file, or a file that another program holds without letting
    // it be written, fails here. Backup semantics let a folder open too, so
    // that it is reported as a folder.
    p.file.reset(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                             opening == Opening::existing_only ? OPEN_EXISTING : OPEN_ALWAYS,
                             FILE_FLAG_BACKUP_SEMANTICS | kNoImpersonation, nullptr));
    if (!p.file.valid()) {
        const DWORD error = GetLastError();
        return {error == ERROR_ACCESS_DENIED ? StepError::Kind::permission : StepError::Kind::other,
                describe_open_error(wide, error, Wanted::writing)};
    }
    p.not_regular = files::not_a_regular_file(
        p.file.get(), path, "cannot open the file for writing", Wanted::writing, p.attributes);
    return {};
}

const char* ReplaceableFile::not_a_regular_file() const {
    return platform_->not_regular;
}

bool ReplaceableFile::read_only() const {
    // Windows refuses to open a read-only file for writing, but not to every
    // user.
    return (platform_->attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::uint64_t ReplaceableFile::names() const {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(platform_->file.get(), &information)) return 1;
    return information.nNumberOfLinks;
}

bool ReplaceableFile::owner_or_group_is_not_the_users() const {
    // Who may read the file is its access list, which the temporary file is
    // made with.
    return false;
}

void ReplaceableFile::prepare_replacement() {
    Platform& p = *platform_;
    p.target = final_path(p.file.get(), p.path);
    p.deletable = may_delete(p.target, p.path);
    const std::size_t separator = p.target.rfind(L'\\');
    if (separator == std::wstring::npos)
        fail(p.path, "cannot work out where the file is", ERROR_BAD_PATHNAME);
    p.folder = p.target.substr(0, separator);
    p.name = p.target.substr(separator + 1);
    p.permissions = permissions_of(p.file.get(), p.path);
}

StepError ReplaceableFile::forecast_new_file() const {
    if (folder_takes_new_file(platform_->folder)) return {};
    return system_error(ERROR_ACCESS_DENIED);
}

StepError ReplaceableFile::forecast_replacement() const {
    return known_replacement_refusal();
}

StepError ReplaceableFile::known_replacement_refusal() const {
    // A file that may not be deleted may not be replaced; the save then fails
    // rather than rewriting it in place.
    if (platform_->deletable) return {};
    return failure(ERROR_ACCESS_DENIED);
}

void ReplaceableFile::let_go_before_replacing() {
    platform_->file.close();
}

StepError ReplaceableFile::reserve(std::uint64_t size) {
    const HANDLE file = platform_->file.get();
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard))
        return system_error(GetLastError());
    const auto allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    const auto length = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    if (size > allocated) {
        // Growing the room reserved for the file leaves its length as it is; a
        // reservation below the length would cut the file, so it never goes
        // below that.
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size > length ? size : length);
        if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
            return system_error(GetLastError());
    }
    return {};
}

StepError ReplaceableFile::rewind() {
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(platform_->file.get(), position, nullptr, FILE_BEGIN))
        return system_error(GetLastError());
    return {};
}

StepError ReplaceableFile::write(std::string_view piece) {
    return write_all(platform_->file.get(), piece);
}

StepError ReplaceableFile::cut(std::uint64_t size) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(platform_->file.get(), position, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(platform_->file.get()))
        return system_error(GetLastError());
    return {};
}

StepError ReplaceableFile::flush() {
    if (!FlushFileBuffers(platform_->file.get())) return system_error(GetLastError());
    return {};
}

void ReplaceableFile::close() {
    platform_->file.close();
}

// ---- The temporary file --------------------------------------------------------

// "~<name>.frustum-sync-<process>-<n>.tmp" beside the target.
struct TemporaryFile::Platform {
    explicit Platform(HeldInterruptions& held_interruptions) : held(held_interruptions) {}

    // Sets or clears the mark; false (with the system's error) if that fails.
    bool mark_for_deletion(bool mark) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = mark ? TRUE : FALSE;
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                        sizeof disposition))
            return false;
        marked = mark;
        return true;
    }

    // A temporary file that came out read-only (its permissions taken from a
    // read-only file) is deleted only once that attribute is cleared.
    void remove_by_name() const {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }

    bool name_is_taken() const {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }

    void discard() {
        if (placed || !file.valid()) return;
        if (!marked) mark_for_deletion(true);
        // Closing comes first: a file cannot be deleted by name while the
        // tool's own unshared handle is open.
        file.close();
        if (!marked) remove_by_name();
    }

    HeldInterruptions& held;
    std::wstring path;
    Handle file;
    bool marked = false;
    bool placed = false;
};

TemporaryFile::TemporaryFile() = default;

TemporaryFile::~TemporaryFile() {
    discard();
}

// A leftover is removed only when its name has exactly the form of this
// tool's temporary files and it is a file. A live run holds its temporary file
// open without letting anyone delete it, so deleting fails for it; what can be
// deleted belongs to no live run.
void TemporaryFile::remove_leftovers(const ReplaceableFile& target) {
    const std::wstring& folder = target.platform_->folder;
    const std::wstring prefix = temporary_prefix(target.platform_->name);
    const std::wstring pattern = folder + L"\\" + prefix + L"*.tmp";
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        const std::wstring_view name(found.cFileName);
        if (name.substr(0, prefix.size()) != prefix ||
            !is_temporary_suffix(name.substr(std::min(prefix.size(), name.size()))))
            continue;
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

// Marked for deletion as soon as it exists, so that the system removes it when
// its handle closes, however the run ends (a failure, Ctrl+C, the process
// being killed).
StepError TemporaryFile::make(const ReplaceableFile& target, HeldInterruptions& held) {
    platform_ = std::make_unique<Platform>(held);
    Platform& p = *platform_;
    ReplaceableFile::Platform& t = *target.platform_;
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), t.permissions.data(), FALSE};
    const std::wstring prefix =
        t.folder + L"\\" + temporary_prefix(t.name) + std::to_wstring(GetCurrentProcessId()) + L"-";
    DWORD error = NO_ERROR;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        p.path = prefix + std::to_wstring(attempt) + L".tmp";
        p.file.reset(CreateFileW(p.path.c_str(), GENERIC_WRITE | DELETE, 0,
                                 t.permissions.empty() ? nullptr : &security, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (p.file.valid()) break;
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        // A name held by a file that is being deleted, or by something this
        // user may not see, is denied too: only a free name that is denied
        // means that the folder refuses new files.
        if (error == ERROR_ACCESS_DENIED && p.name_is_taken()) continue;
        return error == ERROR_ACCESS_DENIED ? system_error(error) : failure(error);
    }
    if (!p.file.valid()) return failure(error);
    if (p.mark_for_deletion(true)) return {};
    error = GetLastError();
    // A file system that cannot mark a file through its handle still gets the
    // file removed by name on every way out but a kill; any other reason
    // stands.
    if (unsupported(error)) return {};
    p.file.close();
    p.remove_by_name();
    return failure(error);
}

StepError TemporaryFile::write(std::string_view piece) {
    return write_all(platform_->file.get(), piece);
}

StepError TemporaryFile::take_owner_and_group_of(const ReplaceableFile&) {
    return {}; // the owner is the user's, and the access list came with make()
}

// The attributes that say how the file is shown and handled, and its creation
// time; zero times leave the other times as they are.
StepError TemporaryFile::keep_access_of(const ReplaceableFile& target) {
    const ReplaceableFile::Platform& t = *target.platform_;
    FILE_BASIC_INFO basic{};
    FILE_BASIC_INFO old_basic{};
    if (GetFileInformationByHandleEx(t.file.get(), FileBasicInfo, &old_basic, sizeof old_basic))
        basic.CreationTime = old_basic.CreationTime;
    basic.FileAttributes =
        t.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(platform_->file.get(), FileBasicInfo, &basic, sizeof basic))
        return system_error(GetLastError());
    return {};
}

StepError TemporaryFile::flush() {
    if (!FlushFileBuffers(platform_->file.get())) return system_error(GetLastError());
    return {};
}

StepError TemporaryFile::name() {
    return {}; // it has had one from the start
}

StepError TemporaryFile::ready_for_replacing() {
    // Taking the mark off and the replacement go together: Ctrl+C waits for
    // both, and for the end of the save.
    Platform& p = *platform_;
    p.held.hold();
    if (p.marked && !p.mark_for_deletion(false)) return system_error(GetLastError());
    return {};
}

StepError TemporaryFile::replace(const ReplaceableFile& target) {
    Platform& p = *platform_;
    const DWORD error = replace_through_handle(p.file.get(), target.platform_->target);
    if (error == NO_ERROR) {
        // The file now stands under the target's name: nothing to remove.
        p.placed = true;
        return {};
    }
    p.mark_for_deletion(true);
    // The file may be deleted and no program holds it without letting it be
    // deleted (both checked before), so a refusal here comes from a program
    // that holds it open, which only a rename with POSIX semantics can
    // replace. No refusal here sends the save in place.
    return failure(error == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : error);
}

void TemporaryFile::make_durable(const ReplaceableFile&) {
    // Makes the new content and its name durable; the file is in place
    // already, so a file system that cannot flush is no failure.
    FlushFileBuffers(platform_->file.get());
}

void TemporaryFile::discard() {
    if (platform_) platform_->discard();
}

} // namespace frustum_sync::files
