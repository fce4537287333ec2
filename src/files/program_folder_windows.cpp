#include "files/program_folder.h"

#include <vector>

#include "common/windows_api.h"

namespace frustum_sync::files {

std::optional<std::filesystem::path> running_program() {
    // A long path may not fit the first buffer: grow it until it does.
    for (DWORD room = MAX_PATH; room <= 32768; room *= 2) {
        std::vector<wchar_t> name(room);
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), room);
        if (length == 0) return std::nullopt;
        if (length < room) return std::filesystem::path(std::wstring(name.data(), length));
    }
    return std::nullopt;
}

} // namespace frustum_sync::files
