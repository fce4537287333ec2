/*
 * Moves whole files between disk and memory, with two ways of failing. Saves and ordinary reads go
 * through the files code, whose exceptions pass straight to the caller, while bytes_if_readable
 * uses standard streams and error codes and turns a failed open or read into an empty result.
 */
#include "guard/whole_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/input_file.h"
#include "files/presence.h"
#include "files/save_policy.h"

namespace frustum_sync::guard {
namespace {

namespace fs = std::filesystem;

// Bytes held in memory, as the save asks for a file's new content.
class HeldBytes final : public files::FileContent {
public:
    explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void write(files::ByteSink& sink) const override {
        if (!bytes_.empty()) sink.write(bytes_);
    }

private:
    // A view and not a copy, so the caller's bytes must outlive this object; in write_whole_file
    // it lasts just for the one call.
    std::string_view bytes_;
};

} // namespace

fs::path utf8_path(const std::string& path) {
    // The char8_t string makes the library read the bytes as UTF-8; plain char would be taken in
    // the platform's narrow encoding, which on Windows is often another one.
    return fs::path(std::u8string(path.begin(), path.end()));
}

void write_whole_file(const std::string& path, std::string_view bytes) {
    files::replace_file_content(path, HeldBytes(bytes));
}

std::optional<std::string> read_whole_file(const std::string& path) {
    if (!files::is_present(path)) return std::nullopt;
    files::InputFile file(path);
    return whole_content(file);
}

std::string whole_content(files::InputFile& file) {
    std::string bytes;
    // The size only reserves memory. The loop below reads until it gets 0 bytes, so a file that
    // grew or shrank since opening still comes out as it is.
    bytes.reserve(static_cast<std::size_t>(file.size_at_opening()));
    char piece[64 * 1024];
    while (const std::size_t got = file.read(piece, sizeof piece))
        bytes.append(piece, got);
    return bytes;
}

std::optional<std::string> bytes_if_readable(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(utf8_path(path), error)) return std::nullopt;
    std::ifstream file(utf8_path(path), std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

std::string shown_path(const std::string& path) {
    std::error_code error;
    fs::path full = fs::absolute(utf8_path(path), error);
    if (error) full = utf8_path(path);
    const std::u8string text = full.lexically_normal().make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

std::string kept_in(const std::string& copy) {
    return "What it held before is kept in\n  \"" + shown_path(copy) + "\"\n";
}

} // namespace frustum_sync::guard
