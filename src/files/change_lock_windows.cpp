// The change lock on Windows: a named mutex in the session's namespace
// ("Local\"), named after the file's full path. A mutex whose holder ended
// without letting go is handed on as abandoned, which counts as taken: the
// system let go of it for the ended process.
#include "files/change_lock.h"

#include <cstdint>

#include "common/failure.h"
#include "files/windows_files.h"

namespace frustum_sync::files {
namespace {

// The mutex's name for `file`: a hash of its full path in capitals, since
// the file system compares names without letter case, so that every spelling
// of the one file ("c:/..." and "C:\...", a relative path) gives one name. Two
// files whose hashes meet would only wait for each other's change.
std::wstring mutex_name(const std::string& file) {
    const std::wstring wide = wide_path(file);
    const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (room == 0)
        throw Failure(file + ": cannot take the lock for changing it: " +
                      describe_system_error(GetLastError()));
    std::wstring full(room, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), room, full.data(), nullptr);
    if (length == 0 || length >= room)
        throw Failure(file + ": cannot take the lock for changing it: " +
                      describe_system_error(GetLastError()));
    full.resize(length);
    const int upper_length =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                      static_cast<int>(full.size()), nullptr, 0, nullptr, nullptr, 0);
    if (upper_length > 0) {
        std::wstring upper(static_cast<std::size_t>(upper_length), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                          static_cast<int>(full.size()), upper.data(), upper_length, nullptr,
                          nullptr, 0) == upper_length)
            full = upper;
    }
    // FNV-1a, 64 bits, over the UTF-16 units.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const wchar_t unit : full) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 1099511628211ULL;
    }
    std::wstring name = L"Local\\frustum-sync-change-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(L"0123456789abcdef"[(hash >> shift) & 0xF]);
    return name;
}

} // namespace

ChangeLock::ChangeLock(const std::string& file) : handle_(0) {
    const std::wstring name = mutex_name(file);
    Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex.valid())
        throw Failure(file + ": cannot take the lock for changing it: " +
                      describe_system_error(GetLastError()));
    const DWORD waited = WaitForSingleObject(mutex.get(), kWaitSeconds * 1000);
    if (waited == WAIT_TIMEOUT) return;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        throw Failure(file + ": cannot take the lock for changing it: " +
                      describe_system_error(GetLastError()));
    handle_ = reinterpret_cast<std::intptr_t>(mutex.release());
    held_ = true;
}

ChangeLock::~ChangeLock() {
    if (handle_ == 0) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

ChangeLock::ChangeLock(ChangeLock&& other) noexcept : handle_(other.handle_), held_(other.held_) {
    other.handle_ = 0;
    other.held_ = false;
}

} // namespace frustum_sync::files
