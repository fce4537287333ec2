// The copies' names: a new copy's name carries its number and the local time;
// only names exactly of the two forms are read as copies, and the order goes
// by number alone, before the copies named in the earlier form.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "guard/backups.h"

namespace frustum_sync::guard {
namespace {

// Turns calendar numbers into std::tm, which counts years from 1900 and months from 0: March 2026
// is stored as 126 and 2. Nothing is normalised or range-checked, so callers pass a real date.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    // The braces zero the fields not set below, such as the weekday and the daylight saving flag,
    // which would otherwise be indeterminate.
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

TEST(CopyNames, ANewCopyNamesItsNumberAndTheLocalTime) {
    const CopyName name = CopyName::numbered(7, at(2026, 3, 7, 9, 5, 1));
    // The time has hyphens in the name, as Windows allows no colon in a file name, and time()
    // gives it back with colons.
    EXPECT_EQ(name.text(), "ViewGroups #7 2026-03-07 09-05-01.xml");
    EXPECT_EQ(name.time(), "2026-03-07 09:05:01");
    const std::optional<CopyName> read = CopyName::read(name.text());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->form(), CopyName::Form::numbered);
    EXPECT_EQ(read->number(), 7u);
    // The highest number must survive writing and reading, or a copy made with it would no longer
    // be recognised as one.
    const CopyName large = CopyName::numbered(CopyName::kHighestNumber, at(2026, 3, 7, 9, 5, 1));
    ASSERT_TRUE(CopyName::read(large.text()));
    EXPECT_EQ(CopyName::read(large.text())->number(), CopyName::kHighestNumber);
}

TEST(CopyNames, OnlyNamesExactlyOfAFormAreCopies) {
    struct Case {
        const char* name;
        std::optional<CopyName::Form> form;
    };
    // A number starts with a digit other than 0. Dates must exist, so 29 February passes in 2024
    // and fails in 2025, while second 60 is allowed as a leap second. The suffix belongs to the
    // dated form alone and runs from _02 to _99 with exactly two digits.
    const Case cases[] = {
        {"ViewGroups #1 2026-03-07 09-05-01.xml", CopyName::Form::numbered},
        {"ViewGroups #120 2024-02-29 23-59-60.xml", CopyName::Form::numbered},
        {"ViewGroups 2026-03-07 09-05-01.xml", CopyName::Form::dated},
        {"ViewGroups 2026-03-07 09-05-01_02.xml", CopyName::Form::dated},
        {"ViewGroups 2026-03-07 09-05-01_99.xml", CopyName::Form::dated},
        // Near misses: another's files, never listed as copies nor removed.
        {"ViewGroups #0 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #01 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups # 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #1x 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #1 2026-03-07 09-05-01_02.xml", std::nullopt},
        {"ViewGroups #1  2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #1000000000000000000 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #1 2026-13-07 09-05-01.xml", std::nullopt},
        {"ViewGroups #1 2025-02-29 09-05-01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01_00.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01_01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01_02_03.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01_2.xml", std::nullopt},
        {"ViewGroups 2026-02-30 09-05-01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 24-05-01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-60-01.xml", std::nullopt},
        {"ViewGroups 2026-03-00 09-05-01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01.XML", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01 (2).xml", std::nullopt},
        {"ViewGroups 2026-3-07 09-05-01.xml", std::nullopt},
        {"viewgroups 2026-03-07 09-05-01.xml", std::nullopt},
        {"ViewGroups 2026-03-07 09-05-01.xml.tmp", std::nullopt},
        {"ViewGroups 2026-03-07 09:05:01.xml", std::nullopt},
        {"ViewGroups.first.xml", std::nullopt},
        {"ViewGroups.previous.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CopyName> read = CopyName::read(c.name);
        EXPECT_EQ(read.has_value(), c.form.has_value()) << c.name;
        // The form is compared only when both sides have one; a mismatch in presence has already
        // been reported above, and the loop goes on to the next row.
        if (read && c.form) {
            EXPECT_EQ(read->form(), *c.form) << c.name;
        }
    }
}

TEST(CopyNames, TheOrderGoesByNumberNotByTime) {
    // Newest first: numbers whose times go backwards (a time zone, the
    // repeated hour, a clock set back) and a number of more digits, then the
    // earlier form by name.
    const std::vector<std::string> newest_first = {
        "ViewGroups #10 2020-01-01 00-00-00.xml", "ViewGroups #9 2026-10-25 02-10-00.xml",
        "ViewGroups #8 2026-10-25 02-50-00.xml",  "ViewGroups #2 2030-01-01 00-00-00.xml",
        "ViewGroups 2026-03-07 09-05-01_03.xml",  "ViewGroups 2026-03-07 09-05-01_02.xml",
        "ViewGroups 2026-03-07 09-05-01.xml",     "ViewGroups 2025-03-07 09-05-01.xml"};
    std::vector<CopyName> names;
    // Filling the list from the back hands the sort its input oldest first, so a comparison that
    // changed nothing would fail.
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it)
        names.push_back(*CopyName::read(*it));
    // Comparing whole names as text would put #9 before #10 here, so the numbers must be compared
    // as numbers. In the dated form, text order does work: '_' sorts after '.', which makes _02
    // newer than the name without a suffix.
    std::sort(names.begin(), names.end(),
              [](const CopyName& a, const CopyName& b) { return a.newer_than(b); });
    std::vector<std::string> sorted;
    for (const CopyName& name : names)
        sorted.push_back(name.text());
    // Comparing texts also proves that text() gives back each name just as it was read, including
    // the dated ones with a suffix.
    EXPECT_EQ(sorted, newest_first);
}

TEST(CopyNames, LeftoversOfCopiesAreTold) {
    // names_a_copy takes more than CopyName::read does: it accepts ViewGroups.first.xml, which
    // read refuses, and names without their .xml ending.
    for (const char* name : {"ViewGroups #3 2026-03-07 09-05-01.xml", "ViewGroups.first.xml",
                             "ViewGroups 2026-03-07 09-05-01_02.xml",
                             "ViewGroups #3 2026-03-07 09-05-01", "ViewGroups.first"})
        EXPECT_TRUE(names_a_copy(name)) << name;
    // The wider rule still keeps the limits on the suffix, so _01 is refused here as well, and
    // ViewGroups.previous.xml does not count as a copy.
    for (const char* name : {"ViewGroups.previous.xml", "notes.txt", "ViewGroups",
                             "ViewGroups 2026-03-07 09-05-01_01.xml"})
        EXPECT_FALSE(names_a_copy(name)) << name;
}

} // namespace
} // namespace frustum_sync::guard
