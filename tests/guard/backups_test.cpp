// The dated copies' names: they sort by time as plain text, and copies made
// within one second get suffixes that keep that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "guard/backups.h"

namespace frustum_sync::guard {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

TEST(DatedCopyNames, NameTheLocalTime) {
    EXPECT_EQ(dated_copy_name(at(2026, 3, 7, 9, 5, 1), {}), "ViewGroups 2026-03-07 09-05-01.xml");
}

TEST(DatedCopyNames, CopiesWithinOneSecondKeepTheTextOrder) {
    // 250 copies within one second, each named with the names before it in
    // the folder, among copies of other times and other files.
    const std::tm now = at(2026, 12, 31, 23, 59, 59);
    std::vector<std::string> names = {"ViewGroups 2026-12-31 23-59-58.xml",
                                      "ViewGroups 2027-01-01 00-00-00.xml", "ViewGroups.first.xml",
                                      "notes.txt"};
    std::vector<std::string> made;
    for (int i = 0; i < 250; ++i) {
        const std::string name = dated_copy_name(now, names);
        ASSERT_TRUE(is_dated_copy_name(name)) << name;
        ASSERT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
        if (!made.empty()) {
            ASSERT_LT(made.back(), name);
        }
        made.push_back(name);
        names.push_back(name);
    }
    EXPECT_EQ(made[0], "ViewGroups 2026-12-31 23-59-59.xml");
    EXPECT_EQ(made[1], "ViewGroups 2026-12-31 23-59-59_02.xml");
    EXPECT_EQ(made[98], "ViewGroups 2026-12-31 23-59-59_99.xml");
    EXPECT_EQ(made[99], "ViewGroups 2026-12-31 23-59-59_99_02.xml");
    // Every one sorts after the copy of the second before and before the next.
    EXPECT_LT("ViewGroups 2026-12-31 23-59-58.xml", made.front());
    EXPECT_LT(made.back(), "ViewGroups 2027-01-01 00-00-00.xml");
}

TEST(DatedCopyNames, OnlyTheGuardsOwnNamesCount) {
    for (const char* name :
         {"ViewGroups 2026-03-07 09-05-01.xml", "ViewGroups 2026-03-07 09-05-01_02.xml",
          "ViewGroups 2026-03-07 09-05-01_99_13.xml"})
        EXPECT_TRUE(is_dated_copy_name(name)) << name;
    for (const char* name :
         {"ViewGroups.first.xml", "ViewGroups.previous.xml", "ViewGroups 2026-03-07 09-05-01.XML",
          "ViewGroups 2026-03-07 09-05-01 (2).xml", "ViewGroups 2026-03-07 09-05-01_2.xml",
          "ViewGroups 2026-3-07 09-05-01.xml", "viewgroups 2026-03-07 09-05-01.xml",
          "ViewGroups 2026-03-07 09-05-01.xml.tmp", "ViewGroups 2026-03-07 09:05:01.xml"})
        EXPECT_FALSE(is_dated_copy_name(name)) << name;
}

} // namespace
} // namespace frustum_sync::guard
