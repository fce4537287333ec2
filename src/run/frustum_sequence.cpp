#include "run/frustum_sequence.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "files/input_file.h"
#include "files/presence.h"
#include "frustum/frustum_reader.h"
#include "run/update_run.h"
#include "viewgroups/view_entries.h"

namespace frustum_sync {
namespace {

namespace fs = std::filesystem;

// A frustum file's name: these two around its number.
constexpr std::string_view kFrustumNameStart = "frustum_";
constexpr std::string_view kFrustumNameEnd = ".csv";

// How many entries of the data folder have a name ending in ".csv" (letter case
// as listed). Every kind of entry counts; sub-folders are not entered.
unsigned long count_csv_entries() {
    // The diagnostic names the folder in full: starting the program from the
    // wrong folder is the usual reason why it is not there.
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(dataPath), error);
    const std::u8string shown =
        error ? fs::path(dataPath).u8string() : absolute.make_preferred().u8string();
    return static_cast<unsigned long>(files::count_names_ending_with(
        dataPath, ".csv", "the data folder " + std::string(shown.begin(), shown.end())));
}

} // namespace

std::string frustum_file_name(unsigned long number) {
    return std::string(kFrustumNameStart) + std::to_string(number) + std::string(kFrustumNameEnd);
}

std::string frustum_file_path(unsigned long number) {
    return std::string(dataPath) + frustum_file_name(number);
}

std::optional<std::string_view> frustum_file_digits(std::string_view name) {
    if (name.size() <= kFrustumNameStart.size() + kFrustumNameEnd.size() ||
        !name.starts_with(kFrustumNameStart) || !name.ends_with(kFrustumNameEnd))
        return std::nullopt;
    return name.substr(kFrustumNameStart.size(),
                       name.size() - kFrustumNameStart.size() - kFrustumNameEnd.size());
}

std::optional<unsigned long> frustum_file_number(std::string_view name) {
    const std::optional<std::string_view> digits = frustum_file_digits(name);
    if (!digits) return std::nullopt;
    unsigned long number = 0;
    const auto [end, error] =
        std::from_chars(digits->data(), digits->data() + digits->size(), number);
    // Exactly the name that the run makes for that number: no sign, no
    // leading zeros, nothing else.
    if (error != std::errc() || end != digits->data() + digits->size() ||
        frustum_file_name(number) != name)
        return std::nullopt;
    return number;
}

void do_views(tree::Element* viewgroup, bool overwrite, RunObserver* observer) {
    const unsigned long csv_entries = count_csv_entries();
    if (observer != nullptr) observer->data_folder_listed(csv_entries);
    // Update mode looks the group's views up by name; the views are indexed at
    // the first set_view, and neither they nor their names change afterwards.
    std::optional<viewgroups::ViewsByName> views;
    unsigned long counter = 0;
    for (unsigned long step = 0; step < csv_entries; ++step) {
        const std::string path = frustum_file_path(counter);
        if (!files::is_present(path)) {
            if (observer != nullptr) observer->candidate_missing(path);
            continue;
        }
        const frustum::FrustumList frustumList = frustum::read_csv_get_frustum(
            path, observer != nullptr ? observer->frustum_bytes(path) : nullptr);
        const unsigned long index = counter + 1;
        if (observer != nullptr) observer->frustum_file_read(path, index, frustumList);
        if (overwrite) {
            if (!views) views = viewgroups::index_views(viewgroup);
            viewgroups::set_view(viewgroup, frustumList, index, *views);
        } else {
            viewgroups::add_view(viewgroup, frustumList, index);
        }
        ++counter;
    }
}

} // namespace frustum_sync
