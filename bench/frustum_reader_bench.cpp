// The frustum reader on a typical frustum file, from bytes in memory and from a
// file on disk, each beside its floor: splitting the second line at ";" into ten
// strings, and the same after reading the file's bytes with one open, read and
// close.
#include "frustum/frustum_reader.h"

#include "ratio_report.h"
#include "rig_text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using frustum_sync::frustum::read_csv_get_frustum;
using frustum_sync::frustum::read_frustum;

const std::string& typical_text() {
    static const std::string text = frustum_sync::bench::frustum_file_text(3);
    return text;
}

// The second line's ";"-separated pieces: the least any reader has to produce.
std::vector<std::string> split_second_line(std::string_view text) {
    std::vector<std::string> pieces;
    pieces.reserve(10);
    std::size_t start = text.find('\n') + 1;
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view line = text.substr(start, end - start);
    start = 0;
    for (;;) {
        const std::size_t semicolon = line.find(';', start);
        pieces.emplace_back(line.substr(start, semicolon - start));
        if (semicolon == std::string_view::npos) break;
        start = semicolon + 1;
    }
    return pieces;
}

// A frustum file in a folder of its own, removed at the end of the program.
class TypicalFile {
public:
    TypicalFile() {
        folder_ = fs::temp_directory_path() /
                  ("frustum-sync-bench-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
        path_ = (folder_ / "frustum_0.csv").string();
        std::ofstream(path_, std::ios::binary) << typical_text();
    }
    ~TypicalFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    fs::path folder_;
    std::string path_;
};

const std::string& typical_file() {
    static const TypicalFile file;
    return file.path();
}

void from_memory(benchmark::State& state) {
    const std::string& text = typical_text();
    const std::string source = "data/frustum_0.csv";
    for (auto _ : state) {
        frustum_sync::files::MemoryBytes bytes(text);
        const auto decoder = frustum_sync::text::charset_decoder("UTF-8", source);
        auto list =
            read_frustum(bytes, *decoder, "UTF-8", frustum_sync::frustum::kReadPieceBytes, source);
        benchmark::DoNotOptimize(list.pieces.data());
    }
}

void from_memory_floor(benchmark::State& state) {
    const std::string& text = typical_text();
    for (auto _ : state) {
        auto pieces = split_second_line(text);
        benchmark::DoNotOptimize(pieces.data());
    }
}

void from_file(benchmark::State& state) {
    const std::string& path = typical_file();
    for (auto _ : state) {
        auto list = read_csv_get_frustum(path);
        benchmark::DoNotOptimize(list.pieces.data());
    }
}

void from_file_floor(benchmark::State& state) {
    const std::string& path = typical_file();
    for (auto _ : state) {
        std::string bytes;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, got);
            std::fclose(file);
        }
        auto pieces = split_second_line(bytes);
        benchmark::DoNotOptimize(pieces.data());
    }
}

BENCHMARK(from_memory)->Name("read_frustum");
BENCHMARK(from_memory_floor)->Name("read_frustum.floor");
BENCHMARK(from_file)->Name("read_csv_get_frustum");
BENCHMARK(from_file_floor)->Name("read_csv_get_frustum.floor");

} // namespace

int main(int argc, char** argv) {
    return frustum_sync::bench::run_with_ratios(argc, argv);
}
