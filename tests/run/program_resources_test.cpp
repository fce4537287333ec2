// What the Windows program carries besides its code: the version resource that
// Explorer shows in the file's properties, and the application manifest.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "common/windows_api.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

// The version resource's text under `name`, in U.S. English, Unicode.
std::wstring version_text(const std::vector<char>& info, const wchar_t* name) {
    // Points into `info` after the query and owns nothing, so the text is copied into the returned
    // string.
    wchar_t* value = nullptr;
    UINT length = 0;
    // The block name joins language 0409 and code page 04B0 (1200, UTF-16) in hex. Strings stored
    // under another pair are not found here.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // An absent string becomes a visible marker, so the caller's comparison fails with readable
    // text instead of reading through a null pointer.
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr)
        return L"(missing)";
    // For strings the length counts characters, terminator included: "frustum-sync" gives 13 and
    // is cut to 12. Left in, the terminator would make every equality check fail. Testing for zero
    // first keeps `length - 1` from wrapping around.
    return std::wstring(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
}

// Widens char by char without decoding, which is right for ASCII only.
std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Each program's version resource: the project's version, the product name,
// its own file name and a description of its own.
TEST(ProgramResources, VersionResourceCarriesTheProjectVersion) {
    struct Program {
        std::filesystem::path exe;
        const wchar_t* file_name;
        const wchar_t* described_as; // part of the description
    } programs[] = {
        {tool_executable(), L"frustum-sync.exe", L"Prepar3D v4"},
        {preview_executable(), L"frustum-sync-preview.exe", L"what a run of frustum-sync would"},
        {recreate_executable(), L"frustum-sync-recreate.exe",
         L"starts the frustum-sync view group over"},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.exe.string());
        const std::wstring exe = program.exe.wstring();
        DWORD ignored = 0;
        // Zero means failure. The assertion then ends the whole test, so the programs after this
        // one go unchecked.
        const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // Each 32-bit half packs two 16-bit numbers. With MS 0x00010002 and LS 0x00030000 this
        // gives "1.2.3"; the fourth number, the low word of LS, is left out.
        const std::string file_version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                         std::to_string(HIWORD(fixed->dwFileVersionLS));
        const std::string product_version = std::to_string(HIWORD(fixed->dwProductVersionMS)) +
                                            "." +
                                            std::to_string(LOWORD(fixed->dwProductVersionMS)) +
                                            "." + std::to_string(HIWORD(fixed->dwProductVersionLS));
        EXPECT_EQ(file_version, FRUSTUM_SYNC_VERSION);
        EXPECT_EQ(product_version, FRUSTUM_SYNC_VERSION);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

        // The strings are stored apart from the numeric fields above, so one can be right while
        // the other is stale.
        EXPECT_EQ(version_text(info, L"FileVersion"), widen(FRUSTUM_SYNC_VERSION));
        EXPECT_EQ(version_text(info, L"ProductVersion"), widen(FRUSTUM_SYNC_VERSION));
        EXPECT_EQ(version_text(info, L"ProductName"), L"frustum-sync");
        EXPECT_EQ(version_text(info, L"OriginalFilename"), program.file_name);
        EXPECT_NE(version_text(info, L"FileDescription").find(program.described_as),
                  std::wstring::npos);
    }
}

// The manifest allows long paths and leaves the code page alone: frustum files
// are read in the system's ANSI code page.
TEST(ProgramResources, ManifestAllowsLongPathsAndKeepsTheSystemCodePage) {
    // Mapped as data, the program's code is not run and its imports are not loaded; the handle
    // serves for reading resources.
    const HMODULE exe = LoadLibraryExW(tool_executable().wstring().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << "error " << GetLastError();
    const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest (RT_MANIFEST 1)";
    const HGLOBAL loaded = LoadResource(exe, found);
    ASSERT_NE(loaded, nullptr);
    // Resource bytes carry no terminator, so the size is passed explicitly. The copy must come
    // before FreeLibrary, which invalidates the pointer.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(exe, found));
    FreeLibrary(exe);

    // A plain text match, so the `ws2` prefix and the spacing must be exactly these.
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    // Two searches cover both spellings: `<activeCodePage>` matches here, while a prefixed
    // `<ws2:activeCodePage>` matches only the next one.
    EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find(":activeCodePage"), std::string::npos) << manifest;
}

} // namespace
} // namespace frustum_sync::testing
#endif
