// Lays out a rig for a whole run in a folder: the view-group file at the tool's
// path under that folder, and the frustum files in its data/ folder.
//
//   make_rig FOLDER BYTES VIEWS FRUSTUM_FILES [small | names]
//
// BYTES is the size the view-group file reaches at least (filler groups make up
// the rest), VIEWS the number of views in the managed group "QuarnViewGroup",
// FRUSTUM_FILES the number of files data/frustum_0.csv onward. With "small" the
// filler is small groups of short elements (small_group_text) instead. With
// "names", BYTES is instead a number of distinct element names that the first
// view holds and starting over drops (many_names_text), without filler.
#include "rig_text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const bool small = argc == 6 && std::string(argv[5]) == "small";
    const bool names = argc == 6 && std::string(argv[5]) == "names";
    if (argc != 5 && !small && !names) {
        std::fprintf(stderr, "usage: make_rig FOLDER BYTES VIEWS FRUSTUM_FILES [small | names]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = argv[1];
    const auto bytes = std::strtoull(argv[2], nullptr, 10);
    const auto views = std::strtoull(argv[3], nullptr, 10);
    const auto files = std::strtoull(argv[4], nullptr, 10);

    const fs::path view_group_folder =
        folder / "C:" / "ProgramData" / "Lockheed Martin" / "Prepar3D v4";
    fs::create_directories(view_group_folder);
    fs::create_directories(folder / "data");
    std::ofstream(view_group_folder / "ViewGroups.xml", std::ios::binary)
        << (small   ? frustum_sync::bench::small_group_text(bytes, views)
            : names ? frustum_sync::bench::many_names_text(bytes, views)
                    : frustum_sync::bench::view_group_text(bytes, views));
    for (unsigned long long n = 0; n < files; ++n)
        std::ofstream(folder / "data" / ("frustum_" + std::to_string(n) + ".csv"), std::ios::binary)
            << frustum_sync::bench::frustum_file_text(n);
    return 0;
}
