// What the end-to-end tests of frustum-sync-guard share: a run with its
// output in LF lines, and the copies it left in backup/.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {

inline ToolResult guard(const std::filesystem::path& folder, const Answering& answering,
                        const std::vector<std::string>& arguments = {}) {
    ToolResult result = run_guard(folder, arguments, answering);
    EXPECT_EQ(result.end_signal, 0);
    result.out = without_cr(result.out);
    result.err = without_cr(result.err);
    // run_guard has checked that what the guard shows fits a console.
    return result;
}

// The names in backup/, sorted as text; none without the folder.
inline std::vector<std::string> backup_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder / "backup")) return names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder / "backup")) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The number of a copy the guard makes, "ViewGroups #N <date> <time>.xml", or
// 0 for another name.
inline unsigned long long copy_number(const std::string& name) {
    const std::string start = "ViewGroups #";
    if (name.rfind(start, 0) != 0 || name.size() < start.size() + 25) return 0;
    unsigned long long number = 0;
    std::size_t at = start.size();
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at)
        number = number * 10 + static_cast<unsigned long long>(name[at] - '0');
    return at < name.size() && name[at] == ' ' ? number : 0;
}

// The copies that the guard made in backup/, oldest first: by their numbers.
inline std::vector<std::string> dated_copies(const std::filesystem::path& folder) {
    std::vector<std::string> copies;
    for (const std::string& name : backup_names(folder))
        if (copy_number(name) != 0) copies.push_back(name);
    std::sort(copies.begin(), copies.end(), [](const std::string& a, const std::string& b) {
        return copy_number(a) < copy_number(b);
    });
    return copies;
}

} // namespace frustum_sync::testing
