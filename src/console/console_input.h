// What a person types: the program's arguments, answers read from standard
// input, and the key that closes a window.
//
// Arguments and answers come as UTF-8 on every platform: on Windows the
// arguments are taken from the command line's characters, not from the code
// page's bytes, so that a folder named with any letters reaches the program
// as it is, and a console's typed characters are read as characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace frustum_sync::console {

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether standard input is a console (a terminal) that a person types into.
bool input_is_console() noexcept;

// One line of standard input, without its line end (LF, or CR LF); nothing
// at the end of the input or when it cannot be read. Reads no further than
// the line's end, so that a later question gets the next line.
std::optional<std::string> read_line();

// Whether this program is the only one attached to its console: a window
// opened for it alone, as when its .exe is double-clicked, which closes the
// moment it ends. False where there is no such window (POSIX: a terminal
// always has the shell that started the program) or it cannot be told.
bool alone_on_console() noexcept;

// Waits until a key is pressed on the console that standard input is; returns
// at once when it is none.
void wait_for_key() noexcept;

// The end of a program started in a window of its own (a launcher passes
// --wait): when `wait` is set and standard input is a console, says so and
// waits for a key, so that the window stays until the last lines are read.
void close_window(bool wait) noexcept;

} // namespace frustum_sync::console
