// The command lines of frustum-sync-preview and frustum-sync-guard: options
// without a value, chosen from a list, and --folder with the folder after it.
#pragma once

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace frustum_sync::preview {

struct CommandLine {
    std::set<std::string, std::less<>> options; // those given, of the allowed ones
    std::optional<std::string> folder;          // after --folder
    std::optional<std::string> wrong;           // what is wrong with it, in words

    bool has(std::string_view option) const { return options.contains(option); }
};

// Reads the program's arguments (console_input.h) against the options it
// takes; anything else makes the command line wrong.
CommandLine read_command_line(const std::vector<std::string>& arguments,
                              std::initializer_list<std::string_view> allowed);

} // namespace frustum_sync::preview
