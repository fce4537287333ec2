#include "viewgroups/whole_file_faults.h"

#include <cstdio>

#include "text/characters.h"

namespace frustum_sync::viewgroups {
namespace {

using text::is_xml_space;

// The first character of the file that is not white space, after its
// byte-order mark, and where it stands; nothing when there is none.
struct FirstCharacter {
    char32_t character;
    bool is_byte; // not UTF-16: `character` is the raw byte
    TextPosition at;
};

std::optional<FirstCharacter> first_character(std::string_view head,
                                              const InitialEncoding& initial) {
    const bool utf16 = initial.utf16 != ByteOrder::none;
    const std::size_t step = utf16 ? 2 : 1;
    TextCursor cursor;
    for (std::size_t i = initial.bom_length; i + step <= head.size(); i += step) {
        const char32_t c =
            utf16 ? utf16_unit_at(head, i, initial.utf16) : static_cast<unsigned char>(head[i]);
        if (!is_xml_space(c)) return FirstCharacter{c, !utf16, cursor.at};
        cursor.pass(c);
    }
    return std::nullopt;
}

// A character as the fault shows it: in quotes when it is printable ASCII.
std::string shown(const FirstCharacter& first) {
    char text[32];
    if (first.character > 0x20 && first.character < 0x7F)
        std::snprintf(text, sizeof text, "\"%c\"", static_cast<char>(first.character));
    else if (first.is_byte)
        std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned>(first.character));
    else
        std::snprintf(text, sizeof text, "the character U+%04X",
                      static_cast<unsigned>(first.character));
    return text;
}

// The encoding name in the XML declaration at the start of a UTF-16 file, as
// written; nothing when there is no declaration or it names none.
std::optional<std::string> declared_encoding(std::string_view head,
                                             const InitialEncoding& initial) {
    // A declaration is short: the first few hundred characters hold it.
    const std::string_view raw =
        head.substr(initial.bom_length, std::min<std::size_t>(head.size(), 1024));
    const std::string text = decode_raw(raw, RawEncoding{initial.utf16, nullptr});
    if (!text.starts_with("<?xml")) return std::nullopt;
    const std::string_view declaration =
        std::string_view(text).substr(0, text.find("?>")); // the whole text if unclosed
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    at += 8;
    auto skip_space = [&] {
        while (at < declaration.size() && is_xml_space(char32_t(declaration[at])))
            ++at;
    };
    skip_space();
    if (at >= declaration.size() || declaration[at] != '=') return std::nullopt;
    ++at;
    skip_space();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return std::nullopt;
    const char quote = declaration[at++];
    const std::size_t end = declaration.find(quote, at);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(declaration.substr(at, end - at));
}

} // namespace

std::optional<WholeFileFault>
describe_whole_file_fault(std::string_view head, const InitialEncoding& initial, bool no_element) {
    if (head.empty()) return WholeFileFault{std::nullopt, "the file is empty"};
    const std::optional<FirstCharacter> first = first_character(head, initial);
    if (first && first->character != U'<')
        return WholeFileFault{first->at, "the file is not XML: an XML file starts with \"<\", "
                                         "this one with " +
                                             shown(*first)};
    if (initial.utf16 != ByteOrder::none) {
        const std::optional<std::string> name = declared_encoding(head, initial);
        if (name && (text::equal_ignoring_ascii_case(*name, "utf-8") ||
                     text::equal_ignoring_ascii_case(*name, "utf8")))
            return WholeFileFault{
                std::nullopt,
                std::string("the file is saved as UTF-16 (") +
                    (initial.bom_length > 0 ? "its byte-order mark says so" : "its bytes say so") +
                    "), but its XML declaration says encoding=\"" + *name +
                    "\"; open it in Notepad and save it again as UTF-8 (File > Save As, "
                    "Encoding: UTF-8)"};
    }
    if (no_element)
        return WholeFileFault{std::nullopt, "the file holds no XML element (only white space, "
                                            "comments or declarations)"};
    return std::nullopt;
}

} // namespace frustum_sync::viewgroups
