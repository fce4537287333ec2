// A small view-group file and the bytes a first run with the frustum file
// kSmallFrustumFile as data/frustum_0.csv saves for it, for the tests of the
// save under faults.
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

} // namespace frustum_sync::testing
