// The launchers of the release package (package/*.cmd): a few lines each,
// plain ASCII for a Windows console. Without programs\ beside it (a launcher
// extracted alone) a launcher says to extract the whole zip, waits for a key
// and ends with 1; otherwise its one line starts a program from programs\ in
// the launcher's own folder and waits for a key at the end. How they behave is
// checked under Wine by script/package --check, which runs them on rigs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// The repository's package/ folder, beside examples/.
fs::path package_folder() {
    return examples_folder().parent_path() / "package";
}

// What every launcher does first: without programs\ beside it, says so,
// waits for a key and ends with 1. Every line starts with "@", so that cmd
// shows none of them.
constexpr const char* kWithoutPrograms =
    "@if exist \"%~dp0programs\\\" goto run\n"
    "@echo The folder programs\\ is not beside this launcher.\n"
    "@echo Extract all files of the zip into the folder that holds data\\.\n"
    "@pause\n"
    "@exit /b 1\n"
    ":run\n";

TEST(Launchers, EachStartsAProgramInItsFolderOrSaysItsProgramsAreMissing) {
    // The trailing "." keeps the "\" at the end of %~dp0 from ending the
    // quoted argument; without pushd a network folder works and the exit
    // status is the program's own.
    const struct {
        const char* name;
        const char* line;
    } launchers[] = {
        {"frustum-sync.cmd",
         "@\"%~dp0programs\\frustum-sync-guard.exe\" --folder \"%~dp0.\" --wait %*\n"},
        {"frustum-sync-recreate.cmd",
         "@\"%~dp0programs\\frustum-sync-guard.exe\" --folder \"%~dp0.\" --recreate --wait %*\n"},
        {"frustum-sync-restore.cmd",
         "@\"%~dp0programs\\frustum-sync-guard.exe\" --folder \"%~dp0.\" --restore --wait %*\n"},
        {"frustum-sync-preview.cmd",
         "@\"%~dp0programs\\frustum-sync-preview.exe\" --folder \"%~dp0.\" --diff=short --wait "
         "%*\n"},
    };
    for (const auto& launcher : launchers) {
        SCOPED_TRACE(launcher.name);
        EXPECT_EQ(read_file(package_folder() / launcher.name),
                  std::string(kWithoutPrograms) + launcher.line);
    }
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(package_folder()))
        if (entry.path().extension() == ".cmd") ++count;
    EXPECT_EQ(count, std::size(launchers)) << "a launcher without its line here";
}

} // namespace
} // namespace frustum_sync::testing
