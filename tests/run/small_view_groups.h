// View-group files for the tests of the save under faults: a small one with the
// bytes a first run with the frustum file kSmallFrustumFile as
// data/frustum_0.csv saves for it, and wide ones, whose load and save take a
// while and much memory.
#pragma once

#include <string>

namespace frustum_sync::testing {

inline const std::string kFile = "<ViewGroups>\n  <A/>\n  <ViewGroups.ViewGroupSet>\n  "
                                 "</ViewGroups.ViewGroupSet>\n</ViewGroups>\n";
inline const std::string kSmallFrustumFile = "h\n1;2;3;4;5;6;7;8;9;10\n";
inline const std::string kSaved =
    "<?xml version='1.0' encoding='utf-8'?>\r\n<ViewGroups>\r\n  <A />\r\n"
    "  <ViewGroups.ViewGroupSet>\r\n  <ViewGroup><Name>QuarnViewGroup</Name><View><Name>view "
    "1</Name><DisplayID>1</DisplayID><ViewFrustum><SideAngles>7,8,10,9</SideAngles>"
    "<OffsetPBH>-5.0,-6.0,4</OffsetPBH><OffsetXYZ>0.001,0.003,0.002</OffsetXYZ></ViewFrustum>"
    "</View></ViewGroup></ViewGroups.ViewGroupSet>\r\n</ViewGroups>";

// An indented view-group file whose set holds `groups` small view groups.
inline std::string wide_view_groups(int groups) {
    std::string file = "<ViewGroups>\n  <A/>\n  <ViewGroups.ViewGroupSet>\n";
    for (int i = 0; i < groups; ++i)
        file += "    <ViewGroup><Name>g" + std::to_string(i) + "</Name></ViewGroup>\n";
    return file + "  </ViewGroups.ViewGroupSet>\n</ViewGroups>\n";
}

} // namespace frustum_sync::testing
