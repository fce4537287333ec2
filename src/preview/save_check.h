// Whether a run could save the view-group file, found out without writing.
//
// check_save looks at the file and its folder the way a save will use them,
// but creates, opens for writing and truncates nothing: on POSIX systems it
// asks the system whether the user who runs the program may write them
// (faccessat with the effective ids); on Windows it reads the attributes
// (GetFileAttributesW): the file must be a file without the read-only
// attribute, and its folder a folder. Windows access rights are not evaluated
// (that would take the user's token and the file's security descriptor): a
// save refused by them, like a full disk or a file that another program holds
// open, shows only when a run saves.
#pragma once

#include <string>

namespace frustum_sync::preview {

struct SaveCheck {
    enum class Way {
        replace,          // through a temporary file in the folder, put in the file's place
        rewrite_in_place, // the folder refuses a new file: the file is rewritten where it is
        refused,          // the save would fail before writing anything
    };
    Way way = Way::refused;
    std::string reason; // for `refused`: why, in words, naming the path
    std::string said;   // otherwise: what was found, in words
};

SaveCheck check_save(const std::string& path);

} // namespace frustum_sync::preview
