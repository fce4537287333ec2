// The names of the save's temporary files, and the sweep that removes those
// that killed runs left behind, and only those.
#include <algorithm>
#include <string>
#include <string_view>

#include "files/new_file.h"
#include "files/save_pieces_windows.h"

namespace frustum_sync::files {
namespace {

// The start of the names of this tool's temporary files for `target_name`:
// "~<name without extension>.frustum-sync-", then "<process>-<n>.tmp".
std::wstring temporary_prefix(const std::wstring& target_name) {
    std::wstring stem = target_name.substr(0, target_name.rfind(L'.'));
    if (stem.empty()) stem = target_name;
    return L"~" + stem + L".frustum-sync-";
}

// Whether what follows the prefix in a name is exactly "<process>-<n>.tmp",
// both numbers in decimal: a name that a person would not type, so that the
// sweep takes nothing of theirs.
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

} // namespace

std::wstring temporary_path(const std::wstring& folder, const std::wstring& name,
                            unsigned attempt) {
    return folder + L"\\" + temporary_prefix(name) + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L".tmp";
}

namespace {

// A leftover is removed only when its name has the form above (`owned` tells
// whether its prefix is one) and it is a file. A live run holds its temporary
// file open without letting anyone delete it, so deleting fails for it; what
// can be deleted belongs to no live run.
template <typename Owned> void remove_leftovers_of(const std::wstring& folder, Owned owned) {
    const std::wstring pattern = folder + L"\\~*.frustum-sync-*.tmp";
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            0)
            continue;
        const std::wstring_view name(found.cFileName);
        constexpr std::wstring_view kMiddle = L".frustum-sync-";
        const std::size_t middle = name.rfind(kMiddle);
        if (middle == std::wstring_view::npos || !owned(name.substr(0, middle + kMiddle.size())) ||
            !is_temporary_suffix(name.substr(middle + kMiddle.size())))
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

} // namespace

void TemporaryFile::remove_leftovers(const ReplaceableFile& target) {
    const std::wstring prefix = temporary_prefix(target.platform_->name);
    remove_leftovers_of(target.platform_->folder,
                        [&](std::wstring_view start) { return start == prefix; });
}

void remove_leftovers_in(const std::string& folder, bool (*owned)(std::string_view name)) {
    remove_leftovers_of(wide_path(folder), [&](std::wstring_view start) {
        // "~" + the file's name without its extension + ".frustum-sync-".
        constexpr std::wstring_view kMiddle = L".frustum-sync-";
        if (!start.starts_with(L'~') || start.size() <= 1 + kMiddle.size()) return false;
        return owned(utf8_text(start.substr(1, start.size() - 1 - kMiddle.size())));
    });
}

} // namespace frustum_sync::files
