#include "preview/traps.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "files/input_file.h"
#include "files/presence.h"
#include "frustum/frustum_mapping.h"
#include "frustum/frustum_to_view.h"
#include "frustum/numbers.h"
#include "preview/report_text.h"
#include "run/frustum_sequence.h"
#include "run/update_run.h"
#include "text/characters.h"
#include "viewgroups/managed_group.h"

namespace frustum_sync::preview {
namespace {

const std::string kData = dataPath;

// The data folder as the report shows it.
std::string data_folder() {
    return screen_path(kData);
}
const std::string kGroup(viewgroups::kGroupName);
// The launcher that guards starting over, as a rig owner starts it.
constexpr std::string_view kRecreateLauncher = "frustum-sync-recreate.cmd";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// `text` without the spaces, tabs and line ends at its two ends.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A name that differs from `wanted` but is the same once the spaces at its
// ends go and ASCII letter case is ignored.
bool near_miss(std::string_view name, std::string_view wanted) {
    return name != wanted && text::equal_ignoring_ascii_case(trimmed(name), wanted);
}

// The number in `text` that starts at `digits`, written as a run writes
// numbers: decimal, no sign, no leading zeros.
std::optional<unsigned long> plain_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || (digits[0] == '0' && digits.size() > 1))
        return std::nullopt;
    unsigned long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number;
}

// N for a view name "view N" as add_view writes it.
std::optional<unsigned long> view_index(std::string_view name) {
    constexpr std::string_view kStart = viewgroups::kViewNameStart;
    if (!name.starts_with(kStart)) return std::nullopt;
    const auto index = plain_number(name.substr(kStart.size()));
    if (!index || *index == 0) return std::nullopt;
    return index;
}

using viewgroups::view_name;

// "view 1 only", "views 1 and 2", "views 1 to 3"
std::string views_up_to(unsigned long last) {
    if (last == 1) return "view 1 only";
    if (last == 2) return "views 1 and 2 only";
    return "views 1 to " + std::to_string(last) + " only";
}

// "1 frustum file", "3 frustum files"
std::string frustum_files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " frustum file" : " frustum files");
}

// "1 view", "3 views"
std::string views_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " view" : " views");
}

// The way out of a group whose views do not match the frustum files: starting
// over (recreating the group), by the launcher that guards it.
std::string recreate_advice(std::size_t files_read) {
    return "start over with " + std::string(kRecreateLauncher) +
           ", which makes one view per frustum file (" + views_count(files_read) + ")";
}

// Whether a name in data/ is what a run finds when it asks for `path`.
bool data_holds(const std::vector<std::string>& names, const std::string& path) {
    const std::string wanted = path.substr(kData.size());
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return files::finds_entry(name, wanted); });
}

// Names in data/ with a number that has leading zeros: a run asks for
// frustum_1.csv, never for frustum_01.csv.
void warn_about_leading_zeros(const std::vector<std::string>& names,
                              std::vector<std::string>& out) {
    for (const std::string& name : names) {
        const auto digits = frustum_file_digits(name);
        if (!digits || digits->size() < 2 || (*digits)[0] != '0' ||
            digits->find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const std::size_t first = digits->find_first_not_of('0');
        const std::string number(first == std::string_view::npos ? "0" : digits->substr(first));
        out.push_back("warning: " + data_folder() + " holds " + name +
                      ", which a run never reads: numbers are written without leading zeros; "
                      "rename it to frustum_" +
                      number + ".csv");
    }
}

// What renaming the frustum file names that do not end in lower-case ".csv"
// would change, when it would make a run read more files.
struct LetterCaseFix {
    unsigned long reads = 0;                    // the frustum files a run would read then
    std::string renames;                        // "Frustum_1.CSV to frustum_1.csv"
    std::map<unsigned long, std::string> names; // number -> name in data/ to rename
};

// Frustum file names that do not end in lower-case ".csv": a run does not
// count them, and so may read fewer frustum files than data/ holds. Said once,
// with the true cause, when renaming them would change how many files a run
// reads (and then `fix` says what it would change); otherwise once for each
// such name that a run does not read. Returns whether the count was said to
// stop the run early.
bool warn_about_letter_case(const RunRecord& record, const std::vector<std::string>& names,
                            std::optional<LetterCaseFix>& fix, std::vector<std::string>& out) {
    std::vector<std::string> uncounted, renamed;
    std::set<unsigned long> numbers; // of every frustum file name once lower-cased
    for (const std::string& name : names) {
        const std::string lower = lower_ascii(name);
        if (const auto number = frustum_file_number(lower)) numbers.insert(*number);
        if (name.ends_with(".csv") || !frustum_file_digits(lower)) continue;
        uncounted.push_back(name);
        renamed.push_back(lower);
    }
    if (uncounted.empty() || !record.csv_names) return false;
    // What a run would read with every name renamed to lower case.
    const std::size_t counted = *record.csv_names + uncounted.size();
    unsigned long would = 0; // a frustum file number, as the run counts them
    while (would < counted && numbers.count(would) > 0)
        ++would;
    const std::size_t read = record.files.size();
    if (would <= read) {
        for (std::size_t i = 0; i < uncounted.size(); ++i) {
            const auto number = frustum_file_number(renamed[i]);
            if (number && *number < read && files::finds_entry(uncounted[i], renamed[i]))
                continue; // read under its other name
            out.push_back("warning: " + data_folder() + " holds " + escaped(uncounted[i]) +
                          ", which a run does not read: only names ending in lower-case "
                          "\".csv\" count; rename it to " +
                          escaped(renamed[i]));
        }
        return false;
    }
    std::vector<std::string> not_read;
    for (const std::string& name : names)
        if (const auto number = frustum_file_number(lower_ascii(name)); number && *number >= read)
            not_read.push_back(data_folder() + escaped(name));
    const bool one = uncounted.size() == 1;
    const bool case_blind = files::finds_entry("A", "a");
    std::string renames;
    for (std::size_t i = 0; i < uncounted.size(); ++i)
        renames += (i == 0                      ? ""
                    : i + 1 == uncounted.size() ? " and "
                                                : ", ") +
                   escaped(uncounted[i]) + " to " + escaped(renamed[i]);
    std::string line = "warning: a run reads " + frustum_files(read) + ", not " +
                       std::to_string(would) + ": " + listed(uncounted, 5) +
                       (one ? " does" : " do") + " not end in lower-case \".csv\", ";
    line += case_blind ? "so only " + std::to_string(*record.csv_names) +
                             (*record.csv_names == 1 ? " name in " : " names in ") + data_folder() +
                             (*record.csv_names == 1 ? " counts" : " count") +
                             ", and a run reads no more frustum files than that"
                       : "and a run counts only names that do, and finds a frustum file only "
                         "by its lower-case name";
    line += "; therefore " + listed(not_read, 5) + (not_read.size() == 1 ? " is" : " are") +
            " not read";
    if (!record.overwrite)
        line += ", the new group \"" + kGroup + "\" gets " + views_count(read) +
                ", and later runs never add views to it";
    out.push_back(line + "; rename " + renames);
    fix.emplace(LetterCaseFix{would, renames, {}});
    for (std::size_t i = 0; i < uncounted.size(); ++i)
        if (const auto number = frustum_file_number(renamed[i]))
            fix->names.emplace(*number, uncounted[i]);
    return true;
}

// A first run that reads nothing: the group stays empty for good.
void warn_about_empty_first_run(const RunRecord& record, const std::set<unsigned long>& numbers,
                                std::vector<std::string>& out) {
    if (record.overwrite || !record.files.empty()) return;
    const std::string outcome = ", so a run reads no frustum file: the new group \"" + kGroup +
                                "\" gets no views, and later runs never add views to it; ";
    if (!numbers.empty())
        out.push_back("warning: there is no " + screen_path(frustum_file_path(0)) + outcome +
                      "number the frustum files from " + frustum_file_name(0));
    else
        out.push_back("warning: " + data_folder() +
                      " holds no frustum file (the first one read is " +
                      screen_path(frustum_file_path(0)) + ")" + outcome +
                      "put the frustum files in " + data_folder() + " before the first run");
}

// The frustum files that a gap in the numbering keeps from being read.
std::vector<std::string> files_after_gap(const RunRecord& record,
                                         const std::set<unsigned long>& numbers) {
    std::vector<std::string> after;
    if (record.missing.empty()) return after;
    for (const unsigned long number : numbers)
        if (number > record.files.size()) after.push_back(screen_path(frustum_file_path(number)));
    return after;
}

void warn_about_gap(const RunRecord& record, const std::set<unsigned long>& numbers,
                    std::vector<std::string>& out) {
    // One record per file read, and the run counts those in unsigned long.
    const auto read = static_cast<unsigned long>(record.files.size());
    if (!record.overwrite && read == 0) return; // said by warn_about_empty_first_run
    const std::vector<std::string> after = files_after_gap(record, numbers);
    if (after.empty()) return;
    const std::string outcome =
        record.overwrite
            ? (read == 0 ? "no view is updated"
                         : "the views after " + view_name(read) + " are not updated")
            : "the new group gets " + views_up_to(read) + ", and later runs never add views to it";
    out.push_back("warning: " + listed(after) + (after.size() == 1 ? " is" : " are") +
                  " not read: the numbering stops at the missing " +
                  screen_path(record.missing.front()) + ", so " + outcome +
                  "; number the frustum files without a gap");
}

// The values line with its vanished commas put back into the piece that held
// the first of them: the text as written and as the run reads it.
std::optional<std::pair<std::string, std::string>> comma_example(const frustum::FrustumList& list) {
    std::size_t start = 0;
    for (const std::string& piece : list.pieces) {
        const std::size_t end = start + piece.size();
        std::string written = piece;
        bool found = false;
        // From the back, so that each offset still points into the piece.
        for (auto at = list.joined_at.rbegin(); at != list.joined_at.rend(); ++at) {
            if (*at < start || *at > end) continue;
            written.insert(*at - start, 1, ',');
            found = true;
        }
        if (found) return std::make_pair(written, piece);
        start = end + 1; // the ";"
    }
    return std::nullopt;
}

void warn_about_values(const RunRecord& record, const std::set<unsigned long>& indices_with_view,
                       std::vector<std::string>& out) {
    for (const FrustumFileRead& file : record.files) {
        const frustum::FrustumList& list = file.values;
        if (!list.joined_at.empty()) {
            const std::size_t count = list.joined_at.size();
            std::string line = "warning: " + screen_path(file.path) + ": the values line holds " +
                               (count == 1 ? std::string("a") : std::to_string(count)) +
                               " \",\" outside quotes; " + (count == 1 ? "it is" : "they are") +
                               " removed before the values are split";
            if (const auto example = comma_example(list))
                line +=
                    ", so " + in_quotes(example->first) + " becomes " + in_quotes(example->second);
            out.push_back(line + "; write decimals with \".\"");
        }
        const bool reaches_a_view = !record.overwrite || indices_with_view.count(file.index) > 0;
        if (!reaches_a_view || list.pieces.size() < frustum::kFrustumValues) continue;
        for (std::size_t position = 0; position < frustum::kFrustumValues; ++position) {
            if (frustum::mapped_value(position).treatment != frustum::Treatment::copied) continue;
            const std::string& value = list.pieces[position];
            if (frustum::read_number(value)) continue;
            out.push_back("warning: " + screen_path(file.path) + ": value " +
                          std::to_string(position + 1) + " (" + in_quotes(value) +
                          "), copied as written into " + frustum::destination_in_words(position) +
                          ", is not a number" + frustum::character_notes(list, value) +
                          "; a run passes it to the simulator unchecked: correct it in the "
                          "frustum file");
        }
    }
}

void warn_about_group_names(const RunRecord& record, std::vector<std::string>& out) {
    for (const std::string& name : record.other_group_names) {
        if (viewgroups::is_managed_group_name(name)) {
            out.push_back("warning: a second view group named \"" + kGroup +
                          "\" follows the managed one; a run never reads or changes it");
        } else if (near_miss(name, kGroup)) {
            out.push_back("warning: the view group named " + in_quotes(name) +
                          " is not the managed group: its name must be exactly \"" + kGroup +
                          "\", so a run " +
                          (record.overwrite
                               ? std::string("leaves it as it is")
                               : "creates a second group; rename it to \"" + kGroup + "\" first"));
        }
    }
}

// "3 days", "5 hours", "1 hour"
std::string age_in_words(std::chrono::seconds age) {
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(age).count();
    if (hours >= 48) return std::to_string(hours / 24) + " days";
    return std::to_string(hours) + (hours == 1 ? " hour" : " hours");
}

// For each frustum file read, in order: how long before the newest frustum
// file read it was last written, when that is more than an hour (a file that
// old is likely left from an earlier calibration); otherwise, or when its time
// cannot be read, nothing.
std::vector<std::optional<std::chrono::seconds>> long_before_newest(const RunRecord& record) {
    namespace fs = std::filesystem;
    std::vector<std::optional<fs::file_time_type>> times;
    std::optional<fs::file_time_type> newest;
    for (const FrustumFileRead& file : record.files) {
        std::error_code error;
        const fs::file_time_type time =
            fs::last_write_time(fs::path(std::u8string(file.path.begin(), file.path.end())), error);
        times.push_back(error ? std::nullopt : std::optional(time));
        if (!error && (!newest || time > *newest)) newest = time;
    }
    std::vector<std::optional<std::chrono::seconds>> ages;
    for (const auto& time : times) {
        std::optional<std::chrono::seconds> age;
        if (time) {
            const auto behind = std::chrono::duration_cast<std::chrono::seconds>(*newest - *time);
            if (behind > std::chrono::hours(1)) age = behind;
        }
        ages.push_back(age);
    }
    return ages;
}

// Update mode: views renamed by hand, files without a view, views without a file.
void warn_about_views(const RunRecord& record, const std::set<unsigned long>& indices_with_view,
                      const std::set<unsigned long>& numbers, const std::vector<std::string>& names,
                      const std::optional<LetterCaseFix>& letter_case,
                      std::vector<std::string>& out) {
    if (!record.overwrite) return;
    for (const ViewBefore& view : record.views_before) {
        if (!view.name || view_index(*view.name)) continue;
        const std::string name(trimmed(*view.name));
        const std::string lower = lower_ascii(name);
        const auto index = view_index(lower);
        if (!index || !near_miss(*view.name, view_name(*index))) continue;
        out.push_back("warning: the view named " + in_quotes(*view.name) + " is not \"" +
                      view_name(*index) +
                      "\": names must match exactly, so a run never updates it; rename it to \"" +
                      view_name(*index) + "\"");
    }

    const std::size_t read = record.files.size();
    if (record.views_before.empty()) {
        if (read > 0)
            out.push_back("warning: the group \"" + kGroup +
                          "\" holds no views, so a run puts the " + "values of the " +
                          frustum_files(read) +
                          " nowhere: a run never adds views to a group that is there; " +
                          recreate_advice(read));
        return;
    }
    std::set<unsigned long> indices_read;
    const std::vector<std::optional<std::chrono::seconds>> ages = long_before_newest(record);
    for (std::size_t i = 0; i < read; ++i) {
        const FrustumFileRead& file = record.files[i];
        indices_read.insert(file.index);
        if (indices_with_view.count(file.index) > 0) continue;
        std::string line = "warning: " + screen_path(file.path) +
                           " is read, but the group has no view named \"" + view_name(file.index) +
                           "\", so a run puts its values nowhere: a run never adds views to a "
                           "group that is there; ";
        // A file much older than the others is likely left over, and then
        // removing it is the way out, not starting over.
        if (ages[i])
            line += "it was last written " + age_in_words(*ages[i]) +
                    " before the newest frustum file: if it is left from an earlier "
                    "calibration, remove it from " +
                    data_folder() + "; otherwise " + recreate_advice(read);
        else
            line += recreate_advice(read);
        out.push_back(line);
    }
    // The views after a gap are the gap's warning.
    const bool gap = !files_after_gap(record, numbers).empty();
    for (const unsigned long index : indices_with_view) {
        if (indices_read.count(index) > 0) continue;
        if (gap && index > read) continue;
        const std::string path = frustum_file_path(index - 1);
        const std::string shown = screen_path(path);
        // A name that a run does not count keeps the file from being read:
        // renaming is the whole fix, and starting over would drop this view.
        if (letter_case && index - 1 < letter_case->reads) {
            const auto misnamed = letter_case->names.find(index - 1);
            out.push_back(
                "warning: the view \"" + view_name(index) + "\" keeps its values: " +
                (misnamed != letter_case->names.end()
                     ? data_folder() + escaped(misnamed->second) +
                           " is not read, since its name does not end in lower-case \".csv\"; "
                           "rename it to " +
                           frustum_file_name(index - 1)
                     : shown +
                           " is not read, since a name before it does not end in lower-case "
                           "\".csv\"; rename " +
                           letter_case->renames));
            continue;
        }
        out.push_back("warning: the view \"" + view_name(index) + "\" keeps its values: " +
                      (data_holds(names, path) ? shown + " is not read, so nothing updates it"
                                               : "there is no " + shown + " to update it from") +
                      "; if the rig has " + std::to_string(read) +
                      (read == 1 ? " display" : " displays") + " now, " + recreate_advice(read));
    }
}

// A first run or a start-over makes a view of every frustum file it reads: a
// file written long before the others is likely left from an earlier
// calibration with more displays. In update mode a calibration may well redo
// one display only, so there is nothing to say.
void warn_about_stale_files(const RunRecord& record, std::vector<std::string>& out) {
    if (record.overwrite || record.files.size() < 2) return;
    const std::vector<std::optional<std::chrono::seconds>> ages = long_before_newest(record);
    for (std::size_t i = 0; i < ages.size(); ++i) {
        if (!ages[i]) continue;
        const FrustumFileRead& file = record.files[i];
        out.push_back("warning: " + screen_path(file.path) + " was last written " +
                      age_in_words(*ages[i]) +
                      " before the newest frustum file, so it may be left from an earlier "
                      "calibration; a run makes " +
                      view_name(file.index) + " from it: remove it from " + data_folder() +
                      " first if the rig has fewer displays");
    }
}

} // namespace

std::vector<std::string> list_data_folder() {
    // Listed the way the run lists it, which reports running out of memory
    // like any other failure.
    std::vector<std::string> names;
    files::for_each_name(dataPath, "the data folder " + kData,
                         [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

std::vector<std::string> find_traps(const RunRecord& record,
                                    const std::vector<std::string>& data_names) {
    // The numbers of the frustum files in data/, as a run names its candidates.
    std::set<unsigned long> numbers;
    for (const std::string& name : data_names)
        if (const auto number = frustum_file_number(name)) numbers.insert(*number);
    // Update mode: the indices for which the group has a view of that exact name.
    std::set<unsigned long> indices_with_view;
    for (const ViewBefore& view : record.views_before)
        if (view.name)
            if (const auto index = view_index(*view.name)) indices_with_view.insert(*index);

    // In one order whatever the platform lists them in.
    std::vector<std::string> names = data_names;
    std::sort(names.begin(), names.end());

    std::vector<std::string> out;
    std::optional<LetterCaseFix> letter_case;
    const bool counted_short = warn_about_letter_case(record, names, letter_case, out);
    warn_about_leading_zeros(names, out);
    if (!counted_short) {
        warn_about_empty_first_run(record, numbers, out);
        warn_about_gap(record, numbers, out);
    }
    warn_about_stale_files(record, out);
    warn_about_values(record, indices_with_view, out);
    warn_about_group_names(record, out);
    warn_about_views(record, indices_with_view, numbers, names, letter_case, out);
    return out;
}

std::optional<std::string> dropped_markup_warning(const viewgroups::DroppedMarkup& dropped,
                                                  bool copy_kept) {
    std::vector<std::string> kinds;
    auto count = [](std::size_t n, const char* one, const char* many) {
        return n == 1 ? std::string(one) : std::to_string(n) + " " + many;
    };
    if (dropped.comments > 0) kinds.push_back(count(dropped.comments, "a comment", "comments"));
    if (dropped.processing_instructions > 0)
        kinds.push_back(count(dropped.processing_instructions, "a processing instruction",
                              "processing instructions"));
    if (dropped.doctype) kinds.push_back("a document type declaration");
    if (kinds.empty()) return std::nullopt;
    const bool one = kinds.size() == 1 && (dropped.comments + dropped.processing_instructions +
                                           (dropped.doctype ? 1 : 0)) == 1;
    std::string held;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        held += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
    std::string warning = "warning: the view-group file holds " + held + "; a run does not keep " +
                          (one ? "it" : "them") + ", since the file it saves holds none";
    if (!copy_kept)
        warning +=
            "; keep a copy of the file if " + std::string(one ? "it matters" : "they matter");
    return warning;
}

} // namespace frustum_sync::preview
