// Lays out random rigs (support/random_rigs.h) for comparing two builds of
// frustum-sync side by side (script/compare-runs):
//   write_random_rigs FOLDER FIRST COUNT
// makes FOLDER/N for each rig number N from FIRST on, each a working folder
// with its view-group file and data folder.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/random_rigs.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: write_random_rigs FOLDER FIRST COUNT\n", stderr);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        const std::uint64_t first = std::stoull(argv[2]);
        const std::uint64_t count = std::stoull(argv[3]);
        for (std::uint64_t number = first; number < first + count; ++number)
            frustum_sync::testing::lay_out(frustum_sync::testing::random_rig(number),
                                           folder / std::to_string(number));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "write_random_rigs: %s\n", failure.what());
        return 1;
    }
    return 0;
}
