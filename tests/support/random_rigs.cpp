/*
 * Builds a rig from one seeded stream of numbers: first the view-group text, then the numbered
 * frustum files, then up to two files with other names. The helpers share a single Dice by
 * reference and each takes its draws from it in turn, so the order of the calls is part of the
 * result. Adding, removing or moving a draw changes what the existing rig numbers stand for. Text
 * is put together as UTF-8 and the form is only noted beside it; the conversion to UTF-16 happens
 * when the rig is laid out.
 */
#include "support/random_rigs.h"

#include <string>
#include <utility>
#include <vector>

namespace frustum_sync::testing {
namespace {

// The same numbers from the same rig number on every platform and standard
// library (the standard distributions may differ between them).
class Dice {
public:
    explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 0x632BE59BD9B4E019u) {}

    // One step of SplitMix64: the state moves on by a fixed odd amount and the result is a mixed
    // copy of it. The arithmetic is unsigned 64-bit and wraps, which is what keeps the numbers
    // equal on every platform.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 .. n-1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // True `per_mille` times in a thousand.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    // The list must not be empty, since below(0) would divide by zero. The result refers into the
    // list, so callers that pass a braced list have to copy the value within the same statement,
    // as those here do.
    template <typename T> const T& pick(const std::vector<T>& choices) {
        return choices[below(choices.size())];
    }
    // Both ends can come up: between(-5000, 5000) draws from 10001 numbers. low must not be above
    // high.
    long long between(long long low, long long high) {
        return low + static_cast<long long>(below(static_cast<std::size_t>(high - low + 1)));
    }

private:
    std::uint64_t state_;
};

// A number with up to three decimals, as text, in [-scale, scale].
std::string decimal(Dice& dice, long long scale) {
    // Working in whole thousandths avoids floating-point formatting. -38500 splits into -38 and
    // 500 and gives "-38.500", which the loop below may shorten to "-38.5".
    const long long thousandths = dice.between(-scale * 1000, scale * 1000);
    const long long whole = thousandths / 1000;
    long long part = thousandths % 1000;
    if (part < 0) part = -part;
    // Integer division drops the sign of small negatives: -500 has a whole part of 0, so the minus
    // is added by hand to give "-0.500".
    std::string text = (thousandths < 0 && whole == 0 ? "-" : "") + std::to_string(whole);
    if (part != 0 || dice.chance(300)) {
        // Leading zeros are put back, so 5 thousandths become ".005" and not ".5".
        std::string digits = std::to_string(part);
        text += "." + std::string(3 - digits.size(), '0') + digits;
        // One digit always stays after the point: "12.000" can shrink to "12.0" but not to "12.".
        while (dice.chance(300) && text.back() == '0' && text[text.size() - 2] != '.')
            text.pop_back();
    }
    return text;
}

std::string value(Dice& dice) {
    // One value in twenty is an odd one: empty, not a number, out of a double's range, or written
    // in an unusual way.
    if (dice.chance(50))
        return dice.pick<std::string>({"", "abc", "1e400", "-0", "nan", "2l.25", "-38,5",
                                       "\xE2\x88\x92"
                                       "3",
                                       "  4 ", "0x10", "1_0", "1e-7", "+5", ".5", "5."});
    switch (dice.below(4)) {
    case 0:
        return std::to_string(dice.between(-5000, 5000));
    case 1:
        return decimal(dice, 100);
    case 2:
        return decimal(dice, 1000000);
    default:
        return dice.pick<std::string>({"0", "-0.0", "1e-7", "-0.000001", "0.1", "90"});
    }
}

std::string frustum_file_bytes(Dice& dice) {
    std::vector<std::string> values;
    // Five of the seven choices are the full ten fields; the other two make a short and a long
    // record.
    const std::size_t count = dice.pick<std::size_t>({10, 10, 10, 10, 10, 9, 11});
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(value(dice));
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i)
        line += (i == 0 ? "" : ";") + values[i];
    // Quotes around the whole record turn its semicolons into part of one quoted field.
    if (dice.chance(100)) line = "\"" + line + "\"";
    const std::string header =
        dice.pick<std::string>({"x;y;z;roll;pitch;heading;left;right;top;bottom", "a,b,\"c\"", ""});
    const std::string end = dice.pick<std::string>({"\r\n", "\n", "\r"});
    // Operands of + may be evaluated in either order, so an expression with two draws could differ
    // between compilers. This one has a single draw.
    std::string bytes = header + end + line + (dice.chance(800) ? end : "");
    // The cut can fall anywhere, from an empty file to no cut at all.
    if (dice.chance(50)) bytes.resize(dice.below(bytes.size() + 1));
    if (dice.chance(50)) {
        // In UTF-8 the byte 0xE9 opens a three-byte character, so standing before ordinary digits
        // or separators it is invalid.
        const std::size_t at = bytes.find('1');
        if (at != std::string::npos) bytes[at] = '\xE9';
    }
    if (dice.chance(30)) bytes.insert(bytes.begin(), '\0');
    return bytes;
}

std::string view(Dice& dice, int number, const std::string& name) {
    std::vector<std::string> parts = {"<Name>" + name + "</Name>"};
    if (dice.chance(900)) parts.push_back("<DisplayID>" + std::to_string(number) + "</DisplayID>");
    if (dice.chance(950)) {
        std::string frustum = "<ViewFrustum><SideAngles>1,2,3,4</SideAngles>"
                              "<OffsetPBH>0,0,0</OffsetPBH><OffsetXYZ>0,0,0</OffsetXYZ>"
                              "</ViewFrustum>";
        if (dice.chance(50)) frustum.replace(frustum.find("<OffsetPBH>"), 27, "");
        parts.push_back(frustum);
    }
    // Puts the name last instead of first. A view that has just its name is swapped with itself
    // and stays as it is.
    if (dice.chance(100)) std::swap(parts.front(), parts.back());
    const std::string indent = dice.pick<std::string>({"", "\n      ", "\r\n\t"});
    std::string text = dice.chance(500) ? "<View>" : "<View a='1'>";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : indent) + parts[i];
    return text + "</View>";
}

std::string managed_group(Dice& dice) {
    std::vector<std::string> views;
    const int count = static_cast<int>(dice.below(6));
    for (int n = 1; n <= count; ++n)
        views.push_back(view(dice, n, "view " + std::to_string(n)));
    // Differs from "view 2" in its capital letter and its trailing space, and may stand beside a
    // real "view 2".
    if (dice.chance(100) && !views.empty()) views.push_back(view(dice, 9, "View 2 "));
    // A list that is not empty already starts with "view 1", so this makes a duplicate name.
    if (dice.chance(50) && !views.empty()) views.push_back(view(dice, 1, "view 1"));
    const std::string indent = dice.pick<std::string>({"", "\n    ", "\r\n      "});
    std::string text = "<ViewGroup><Name>QuarnViewGroup</Name>";
    for (const std::string& v : views)
        text += indent + v;
    return text + "</ViewGroup>";
}

// The text is UTF-8 whatever `form` says, apart from bytes damaged on purpose.
struct ViewGroupsText {
    std::string text;
    FileForm form = FileForm::utf8;
};

ViewGroupsText view_groups_text(Dice& dice) {
    const std::string indent = dice.pick<std::string>({"", "\n  ", "\r\n    ", "\n\t"});
    std::vector<std::string> groups;
    const std::size_t others = dice.below(4);
    for (std::size_t k = 0; k < others; ++k)
        groups.push_back("<ViewGroup><Name>Cockpit " + std::to_string(k) + "</Name></ViewGroup>");
    if (dice.chance(600)) {
        const std::string group = dice.chance(50)
                                      ? "<ViewGroup><Name> quarnviewgroup</Name></ViewGroup>"
                                      : managed_group(dice);
        // The + 1 lets the group also go after the last of the others.
        groups.insert(groups.begin() + static_cast<long>(dice.below(groups.size() + 1)), group);
    }
    std::string set;
    for (const std::string& group : groups)
        set += indent + group;
    std::string settings =
        "<Settings x='&amp;&lt;' y=\"caf\xC3\xA9\">t&gt;<![CDATA[<c>]]></Settings>";
    std::string body = "<ViewGroups version='4.0'>" + indent + settings + indent +
                       (dice.chance(980) ? "<ViewGroups.ViewGroupSet>" + set + indent +
                                               "</ViewGroups.ViewGroupSet>"
                                         : std::string()) +
                       indent + "</ViewGroups>";
    if (dice.chance(200)) body = "<!-- c -->" + body;
    if (dice.chance(100)) {
        // The reference and the DOCTYPE that declares its entity go in together, as the reference
        // would be undefined without it. The text is found each time because the settings are part
        // of every body.
        body.replace(body.find("t&gt;"), 5, "&e;");
        body = "<!DOCTYPE ViewGroups [<!ENTITY e 'v'>]>" + body;
    }
    // With no view-group set to stand before, the element lands after the root's end tag, which
    // leaves two top-level elements.
    if (dice.chance(50))
        body.insert(body.find("<ViewGroups.ViewGroupSet>") == std::string::npos
                        ? body.size()
                        : body.find("<ViewGroups.ViewGroupSet>"),
                    "<a:b xmlns:a='urn:x' xml:lang='en'/>");
    // 0 stands for no declaration. 2 names windows-1252 although the bytes are UTF-8, so the two
    // bytes of the é in the settings read as two characters.
    const std::size_t declaration = dice.below(4);
    std::string text = (declaration == 1   ? "<?xml version='1.0' encoding='utf-8'?>\n"
                        : declaration == 2 ? "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                        : declaration == 3 ? "<?xml version=\"1.0\"?>\n"
                                           : "") +
                       body + dice.pick<std::string>({"", "\n", "\r\n"});
    // This cut counts bytes and may split a character, which the UTF-16 branch below has to undo.
    if (dice.chance(80)) text.resize(dice.below(text.size() + 1));
    ViewGroupsText out{text, FileForm::utf8};
    if (declaration != 2 && dice.chance(60)) {
        // UTF-16 needs whole characters: cut only at a character's start.
        while (!out.text.empty() && (static_cast<unsigned char>(out.text.back()) & 0xC0) == 0x80)
            out.text.pop_back();
        // With the continuation bytes gone, their lead byte goes too. A final character of several
        // bytes is therefore dropped even if it was complete.
        if (!out.text.empty() && static_cast<unsigned char>(out.text.back()) >= 0xC0)
            out.text.pop_back();
        // A cut may have taken the declaration away, or it may be one without an encoding; then
        // there is nothing to rename.
        const std::size_t at = out.text.find("encoding='utf-8'");
        if (at != std::string::npos) out.text.replace(at, 16, "encoding='utf-16'");
        out.form = FileForm::utf16le_with_mark;
    } else if (dice.chance(30)) {
        // 0xFF occurs nowhere in valid UTF-8, so the text is invalid wherever the byte lands.
        out.text.insert(dice.below(out.text.size() + 1), "\xFF");
    }
    return out;
}

} // namespace

Rig random_rig(std::uint64_t number) {
    Dice dice(number);
    Rig rig;
    rig.what = "random rig " + std::to_string(number);
    ViewGroupsText file = view_groups_text(dice);
    rig.view_groups = std::move(file.text);
    rig.form = file.form;
    const int count = static_cast<int>(dice.below(7));
    for (int n = 0; n < count; ++n) {
        // Skipping a number leaves a gap, such as frustum_0.csv followed by frustum_2.csv.
        if (dice.chance(80)) continue;
        rig.data.emplace_back("frustum_" + std::to_string(n) + ".csv", frustum_file_bytes(dice));
    }
    const std::vector<std::string> extras = {"notes.csv",     "FRUSTUM_9.CSV", "frustum_01.csv",
                                             "a.txt",         ".hidden.csv",   "frustum_8.csv.bak",
                                             "frustum_1.Csv2"};
    const std::size_t extra_count = dice.below(3);
    for (std::size_t k = 0; k < extra_count; ++k) {
        const std::string& name = dice.pick(extras);
        // The same extra can be drawn twice. A second entry of that name would overwrite the first
        // on disk, so it is left out.
        bool taken = false;
        for (const auto& [existing, bytes] : rig.data)
            taken = taken || existing == name;
        if (!taken) rig.data.emplace_back(name, frustum_file_bytes(dice));
    }
    return rig;
}

} // namespace frustum_sync::testing
