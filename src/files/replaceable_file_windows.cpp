// The file whose content the save replaces: opened for writing, found at its
// final path, asked what replacing it would meet, and rewritten in place when
// it must be.
#include "files/save_pieces_windows.h"

#include <string>
#include <vector>

namespace frustum_sync::files {
namespace {

// A path may name a pipe: its server must not act in the tool's name.
constexpr DWORD kNoImpersonation = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The file that really gets the content, into `found`: the end of any chain of
// symbolic links, as a full path. When the system cannot tell it, neither a
// link nor its target is touched.
StepError final_path(HANDLE file, std::wstring& found) {
    found.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            file, found.data(), static_cast<DWORD>(found.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return system_error(GetLastError(), StepError::Part::finding_the_file);
        if (length < found.size()) {
            found.resize(length);
            return {};
        }
        found.resize(length); // too small: `length` counts the terminating null
    }
}

// Opens `target` for deletion and closes it again: replacing the file needs
// that right, and another program that holds the file without letting it be
// deleted would stop the replacement, which fails the open at once ("the file
// is open in another program"). `deletable` is false when deleting is not
// allowed (which only matters if a temporary file can be made).
StepError may_delete(const std::wstring& target, bool& deletable) {
    Handle probe(CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    deletable = probe.valid();
    if (deletable) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return {};
    return failure(error);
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

} // namespace

StepError system_error(DWORD error, StepError::Part part) {
    return {error == ERROR_ACCESS_DENIED ? StepError::Kind::permission : StepError::Kind::other,
            part,
            describe_system_error(error, Wanted::writing),
            {}};
}

StepError failure(DWORD error) {
    return {StepError::Kind::other,
            StepError::Part::step,
            describe_system_error(error, Wanted::writing),
            {}};
}

bool unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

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

StepError file_size_limit_refusal(std::uint64_t) {
    return {};
}

ReplaceableFile::ReplaceableFile() : platform_(std::make_unique<Platform>()) {}
ReplaceableFile::~ReplaceableFile() = default;

StepError ReplaceableFile::open(const std::string& path, Opening opening) {
    Platform& p = *platform_;
    const std::wstring wide = wide_path(path);
    // A read-only file, or a file that another program holds without letting
    // it be written, fails here. Backup semantics let a folder open too, so
    // that it is reported as a folder.
    p.file.reset(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                             opening == Opening::existing_only ? OPEN_EXISTING : OPEN_ALWAYS,
                             FILE_FLAG_BACKUP_SEMANTICS | kNoImpersonation, nullptr));
    if (!p.file.valid()) {
        // Windows' words for a denied access say already what the user needs.
        return {StepError::Kind::other,
                StepError::Part::step,
                describe_open_error(wide, GetLastError(), Wanted::writing),
                {}};
    }
    p.not_regular = files::not_a_regular_file(
        p.file.get(), path, "cannot open the file for writing", Wanted::writing, p.attributes);
    // What replacing the file needs, for a file that can be replaced at all.
    if (p.not_regular != nullptr || read_only()) return {};
    if (StepError error = final_path(p.file.get(), p.target)) return error;
    if (StepError error = may_delete(p.target, p.deletable)) return error;
    const std::size_t separator = p.target.rfind(L'\\');
    if (separator == std::wstring::npos)
        return system_error(ERROR_BAD_PATHNAME, StepError::Part::finding_the_file);
    p.folder = p.target.substr(0, separator);
    p.name = p.target.substr(separator + 1);
    return read_permissions(p.file.get(), p.permissions);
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

StepError ReplaceableFile::forecast_new_file() const {
    if (folder_takes_new_file(platform_->folder)) return {};
    return system_error(ERROR_ACCESS_DENIED);
}

StepError ReplaceableFile::forecast_replacement() const {
    // A file that may not be deleted may not be replaced; the save then fails
    // rather than rewriting it in place.
    if (platform_->deletable) return {};
    return failure(ERROR_ACCESS_DENIED);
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

} // namespace frustum_sync::files
