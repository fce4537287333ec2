/*
 * Walks the arguments once and stops at the first one it cannot accept, leaving what was gathered
 * before it in the result.
 */
#include "preview/command_line.h"

#include <algorithm>

#include "preview/report_text.h"

namespace frustum_sync::preview {

CommandLine read_command_line(const std::vector<std::string>& arguments,
                              std::initializer_list<std::string_view> allowed) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size() && !line.wrong; ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--folder") {
            // The word after --folder is taken as it stands, even one that begins with "-"; a
            // second --folder replaces the first.
            if (i + 1 == arguments.size())
                line.wrong = "--folder needs a folder";
            else
                line.folder = arguments[++i];
        } else if (std::find(allowed.begin(), allowed.end(), argument) != allowed.end())
            line.options.insert(argument);
        else if (argument.size() > 1 && argument[0] == '-')
            line.wrong = "unknown option " + in_quotes(argument);
        else
            line.wrong = "unexpected argument " + in_quotes(argument);
    }
    return line;
}

} // namespace frustum_sync::preview
