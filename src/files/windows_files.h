// What the Windows files of the tool share: paths for the wide API, system
// errors in words, and a handle that closes itself.
//
// Paths travel through the tool in UTF-8; the Windows API takes them in UTF-16
// (wide_path). A system error becomes words through describe_system_error:
// the system's own message, except for the errors a user can act on, which
// say what to do about them.
#pragma once

#include "common/windows_api.h"

#include <string>
#include <string_view>

namespace frustum_sync::files {

// The UTF-16 form of a UTF-8 path. Throws Failure naming the path when it is
// not valid UTF-8.
std::wstring wide_path(const std::string& path);

// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8_text(std::wstring_view text);

// What the operation that failed wanted, for the wording of a denied access.
enum class Wanted { anything, reading, writing, listing };

// The system's error code in words. A sharing or lock violation reads "the
// file is open in another program"; a denied access says what the user who
// runs the program needs for what was `wanted`.
std::string describe_system_error(DWORD error, Wanted wanted = Wanted::anything);

// Why opening `path` failed with `error`, in words: like describe_system_error,
// except that an access denied to a folder says that it is a folder, and one
// denied to a read-only file, when writing was wanted, says that.
std::string describe_open_error(const std::wstring& path, DWORD error, Wanted wanted);

// What the open handle stands for when it is not a regular file ("it is a
// folder", "it is a pipe, not a regular file", ...), or nullptr for a regular
// file, whose attributes then go to `attributes`. Throws Failure
// "<path>: <action>: <the system's reason>" when the system cannot tell.
const char* not_a_regular_file(HANDLE handle, const std::string& path, std::string_view action,
                               Wanted wanted, DWORD& attributes);

// Owns a handle from CreateFileW (or any handle that CloseHandle closes).
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

    // Closes the handle held so far (if any) and takes `handle`.
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }

    // Hands the handle over without closing it.
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

    // Closes the handle now; false (with the system's error) if that fails.
    bool close() {
        if (!valid()) return true;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

} // namespace frustum_sync::files
