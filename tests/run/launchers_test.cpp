// The launchers of the release package (package/*.cmd): plain ASCII for a
// Windows console, and the view-group file they copy into backup\ is the one
// the programs change. How they behave is checked under Wine by
// script/package --check, which runs them on rigs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/update_run.h"
#include "support/files.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// The repository's package/ folder, beside examples/.
fs::path package_folder() {
    return examples_folder().parent_path() / "package";
}

TEST(Launchers, AreAsciiWithoutControlCharacters) {
    for (const char* name :
         {"frustum-sync.cmd", "frustum-sync-preview.cmd", "frustum-sync-recreate.cmd"}) {
        SCOPED_TRACE(name);
        const std::string text = read_file(package_folder() / name);
        ASSERT_FALSE(text.empty());
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F))
                << "byte " << static_cast<unsigned>(byte);
        }
    }
}

TEST(Launchers, CopyTheFileThatTheProgramsChange) {
    const std::string text = read_file(package_folder() / "frustum-sync.cmd");
    const std::string setting = "set \"viewgroups=";
    const std::size_t start = text.find(setting);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(text.find(setting, start + 1), std::string::npos) << "set twice";
    const std::size_t value = start + setting.size();
    std::string in_launcher = text.substr(value, text.find('"', value) - value);
    // The programs' path with Windows separators, as the launcher writes it.
    std::string programs = view_groups_file_path();
    for (char& c : programs)
        if (c == '/') c = '\\';
    EXPECT_EQ(in_launcher, programs);
}

} // namespace
} // namespace frustum_sync::testing
