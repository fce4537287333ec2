// The files of a display rig, made up for the benchmarks: frustum files as a
// calibration program leaves them, and an indented view-group file of any size.
//
// frustum_file_text gives a header record and one record of ten ";"-separated
// values, with CR LF line ends, the values varying with the display number.
//
// view_group_text gives a view-group file in the tool's own output form (the
// declaration, CR LF line ends, double-quoted attributes): a Settings element,
// then ViewGroups.ViewGroupSet as the root's second child, holding filler groups
// of eight views each (attributes, descriptions with an escaped "&", frustum
// texts) until the file reaches `target_bytes`, and last the managed group
// "QuarnViewGroup" with `managed_views` views named "view 1", "view 2", ...
// small_group_text gives the same frame with small groups (many short elements).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace frustum_sync::bench {

inline std::string frustum_file_text(std::size_t display) {
    const std::size_t d = display;
    std::string text = "x;y;z;roll;pitch;heading;left;right;top;bottom\r\n";
    text += std::to_string(-1200 + 600 * static_cast<long>(d % 5)) + ";0;" +
            std::to_string(850 + d % 7) + ";0;" + std::to_string(-4 + static_cast<long>(d % 9)) +
            ";" + std::to_string(-55 + 10 * static_cast<long>(d % 12)) + ".5;-38.5;21.25;" +
            std::to_string(19 + d % 3) + ".75;-17.5\r\n";
    return text;
}

namespace detail {

inline void append_view(std::string& out, const std::string& name, std::size_t display,
                        bool filler) {
    const std::string id = std::to_string(display);
    out += filler ? "            <View Layout=\"fixed\" Order=\"" + id + "\">\r\n"
                  : "            <View>\r\n";
    out += "                <Name>" + name + "</Name>\r\n";
    out += "                <DisplayID>" + id + "</DisplayID>\r\n";
    if (filler) {
        out += "                <Description>Outside view &amp; instruments, display " + id +
               "</Description>\r\n";
        out += "                <Camera Kind=\"Virtual\" Zoom=\"0.65\" />\r\n";
    }
    out += "                <ViewFrustum>\r\n";
    out += "                    <SideAngles>-38.5,21.25,-17.5,19.75</SideAngles>\r\n";
    out += "                    <OffsetPBH>4.0,-" + std::to_string(display % 90) +
           ".5,0</OffsetPBH>\r\n";
    out += "                    <OffsetXYZ>-1.2,0.85" + std::to_string(display % 10) +
           ",0.0</OffsetXYZ>\r\n";
    out += "                </ViewFrustum>\r\n";
    out += "            </View>\r\n";
}

// The start of the file, up to and with the group set's start tag.
inline std::string view_group_head() {
    std::string out = "<?xml version='1.0' encoding='utf-8'?>\r\n";
    out += "<ViewGroups version=\"4.0\">\r\n";
    out += "    <Settings>\r\n";
    out += "        <DefaultGroup>Desk</DefaultGroup>\r\n";
    out += "        <RememberLayout>true</RememberLayout>\r\n";
    out += "    </Settings>\r\n";
    out += "    <ViewGroups.ViewGroupSet>\r\n";
    return out;
}

// The managed group with `managed_views` views.
inline std::string managed_group_text(std::size_t managed_views) {
    std::string managed = "        <ViewGroup>\r\n";
    managed += "            <Name>QuarnViewGroup</Name>\r\n";
    for (std::size_t view = 1; view <= managed_views; ++view)
        append_view(managed, "view " + std::to_string(view), view, false);
    managed += "        </ViewGroup>\r\n";
    return managed;
}

// The end of the file after the groups.
constexpr std::string_view kViewGroupEnd = "    </ViewGroups.ViewGroupSet>\r\n</ViewGroups>";

} // namespace detail

inline std::string view_group_text(std::size_t target_bytes, std::size_t managed_views) {
    constexpr std::size_t kViewsPerGroup = 8;
    std::string out = detail::view_group_head();
    const std::string managed = detail::managed_group_text(managed_views);
    const std::string_view end = detail::kViewGroupEnd;
    for (std::size_t group = 1; out.size() + managed.size() + end.size() < target_bytes; ++group) {
        out += "        <ViewGroup Kind=\"fixed\">\r\n";
        out += "            <Name>Group " + std::to_string(group) + "</Name>\r\n";
        for (std::size_t view = 1; view <= kViewsPerGroup; ++view)
            detail::append_view(out, "Display " + std::to_string(view), view, true);
        out += "        </ViewGroup>\r\n";
    }
    out += managed;
    out += end;
    return out;
}

// The same frame filled with small groups instead: each a Name and one view of
// a Name, a DisplayID and an empty Zoom, indented by two spaces a level, about
// 28 bytes of file per element.
inline std::string small_group_text(std::size_t target_bytes, std::size_t managed_views) {
    std::string out = detail::view_group_head();
    const std::string managed = detail::managed_group_text(managed_views);
    const std::string_view end = detail::kViewGroupEnd;
    for (std::size_t group = 1; out.size() + managed.size() + end.size() < target_bytes; ++group) {
        const std::string id = std::to_string(group % 10);
        out += "    <ViewGroup>\r\n";
        out += "      <Name>G" + std::to_string(group) + "</Name>\r\n";
        out += "      <View>\r\n";
        out += "        <Name>v " + id + "</Name>\r\n";
        out += "        <DisplayID>" + id + "</DisplayID>\r\n";
        out += "        <Zoom />\r\n";
        out += "      </View>\r\n";
        out += "    </ViewGroup>\r\n";
    }
    out += managed;
    out += end;
    return out;
}

// A file whose managed group has `managed_views` views, the first of which
// holds `names` empty elements of as many distinct names: what starting over
// drops from a group that another program filled.
inline std::string many_names_text(std::size_t names, std::size_t managed_views) {
    std::string managed = detail::managed_group_text(managed_views);
    std::string dropped;
    for (std::size_t name = 1; name <= names; ++name)
        dropped += "<Extra" + std::to_string(name) + " />";
    managed.insert(managed.find("</Name>", managed.find("<View>")) + 7, dropped);
    return detail::view_group_head() + managed + std::string(detail::kViewGroupEnd);
}

} // namespace frustum_sync::bench
