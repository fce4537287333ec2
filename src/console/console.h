// Text for a person on standard output or standard error.
//
// Text inside the tool is UTF-8. A Windows console does not show UTF-8 bytes
// as the characters they stand for unless its code page happens to be 65001,
// so when a stream is a console the text goes in as characters: converted to
// UTF-16 and written with WriteConsoleW. Anything else (a file, a pipe, the NUL
// device, and on POSIX every stream, terminals included) gets the UTF-8 bytes
// unchanged, so that a log file or a program reading the output sees exactly
// what the tool wrote.
//
// Writing allocates nothing and throws nothing, so that it also serves to
// report a lack of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frustum_sync::console {

enum class Stream { output, error };

// A stream of the platform: a file descriptor on POSIX, a HANDLE on Windows.
using NativeStream = std::intptr_t;

NativeStream native_stream(Stream stream) noexcept;

// How text reaches a stream.
enum class Way {
    characters, // a console: UTF-16 through WriteConsoleW
    bytes,      // everything else: the UTF-8 bytes as they are
};

Way way_for(NativeStream stream) noexcept;

// Writes all of `utf8` to the stream in its way. On the way to a console a
// byte that does not belong to well-formed UTF-8 shows as U+FFFD. False when
// the stream refuses the text (no such stream, a closed pipe, a full disk):
// there is then no other place to report it.
bool write(NativeStream stream, std::string_view utf8) noexcept;
bool write(Stream stream, std::string_view utf8) noexcept;

// The end of a line of text for a person: "\r\n" on Windows, "\n" elsewhere.
std::string_view line_end() noexcept;

// Writes `utf8` as one line's worth of text: every control character in it
// (U+0000 to U+001F, U+007F, and U+0080 to U+009F written as UTF-8) is written
// as an escape instead, "\n", "\r" and "\t" for the usual three, "\x1B" for
// the other single bytes and "\u0085" for the others, so that a line end or a
// terminal's escape sequence in a name cannot break the line or act on the
// console. A backslash stays as it is. Allocates nothing.
bool write_escaped(NativeStream stream, std::string_view utf8) noexcept;
bool write_escaped(Stream stream, std::string_view utf8) noexcept;
// The text that write_escaped writes, as a string (this one allocates).
std::string escaped_line(std::string_view utf8);

// Whether the stream shows its text to a person as it comes: a Windows
// console, or a terminal on POSIX. Text there may be wrapped to fit it; a
// file or a pipe gets each line whole.
bool is_screen(NativeStream stream) noexcept;

// frustum-sync's one diagnostic line on standard error:
// "frustum-sync: error: <message>" and the line end, the message written by
// write_escaped. Allocates nothing, so that it also reports a lack of memory.
void write_diagnostic(std::string_view message) noexcept;
// The same line for another program: "<program>: error: <message>".
void write_diagnostic(std::string_view program, std::string_view message) noexcept;

// Converts UTF-8 into UTF-16 piece by piece, for the console: fills `out`
// (room for `room` units, at least 2) from the start of `utf8` and returns how
// many bytes it took; `written` is set to the number of units. A character is
// never split between two pieces. Each byte that does not belong to a
// well-formed sequence (a stray continuation byte, a cut-short sequence, an
// overlong form, a surrogate, a value above U+10FFFF) becomes one U+FFFD.
std::size_t utf8_to_utf16(std::string_view utf8, char16_t* out, std::size_t room,
                          std::size_t& written) noexcept;

} // namespace frustum_sync::console
