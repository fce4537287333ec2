// Carrying who may read and change the file onto its replacement: the file's
// permissions, read for the temporary file to be made with, and its attributes
// and creation time.
#include "files/save_pieces_windows.h"

namespace frustum_sync::files {

StepError read_permissions(HANDLE file, std::vector<SECURITY_DESCRIPTOR>& descriptor) {
    descriptor.clear();
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) == 0)
        return {};
    DWORD needed = sizeof(SECURITY_DESCRIPTOR);
    for (;;) {
        descriptor.resize(needed / sizeof(SECURITY_DESCRIPTOR) + 1);
        const DWORD size = static_cast<DWORD>(descriptor.size() * sizeof(SECURITY_DESCRIPTOR));
        if (GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), size,
                                    &needed))
            return {};
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || needed <= size) {
            descriptor.clear();
            return system_error(error, StepError::Part::reading_permissions);
        }
    }
}

StepError TemporaryFile::take_owner_and_group_of(const ReplaceableFile&) {
    return {}; // the owner is the user's, and the access list came with make()
}

// The attributes that say how the file is shown and handled, and its creation
// time; zero times leave the other times as they are. No extended attributes
// are carried on Windows.
StepError TemporaryFile::keep_access_of(const ReplaceableFile& target, CarryRule) {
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

} // namespace frustum_sync::files
