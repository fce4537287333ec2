/*
 * Turns a charset name or code page number into a Decoder and runs it over bytes, either piece by
 * piece or as one whole text. The decoders here count the bytes consumed in earlier pieces, so a
 * failure found in a later piece is still reported at its offset in the whole text. A decoder
 * records undefined input through stop or stop_cut_short instead of throwing; decode_all turns
 * that record into a Failure.
 */
#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/characters.h"
#include "text/default_codepage_common.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <utility>

namespace frustum_sync::text {
namespace detail {
namespace {

// Whether `tail`, which find_invalid_utf8 refuses from its first byte, is the
// well-formed beginning of a UTF-8 sequence that the end of the bytes cuts short.
bool is_cut_short_utf8(std::string_view tail) {
    const auto* s = reinterpret_cast<const unsigned char*>(tail.data());
    const std::size_t n = tail.size();
    if (n == 0) return false;
    const std::optional<Utf8Lead> lead = utf8_lead(s[0]);
    // A tail as long as its lead announces is not cut short but wrong, so more bytes could not
    // repair it. E2 82 passes with two of three bytes; E2 82 41 does not.
    if (!lead || n >= lead->length) return false;
    if (n >= 2 && (s[1] < lead->second_min || s[1] > lead->second_max)) return false;
    for (std::size_t k = 2; k < n; ++k)
        if (!is_utf8_continuation(static_cast<char>(s[k]))) return false;
    return true;
}

// UTF-8, checked: a sequence cut short by the end of a piece waits for the next.
class Utf8Decoder final : public Decoder {
public:
    // For the piece 41 E2 82 with more to come, "A" is appended, the offset moves by 1 and 2 is
    // returned, so the caller passes E2 82 again before the next bytes. With `last` set, the same
    // piece fails at its offset 1.
    std::size_t decode(std::string_view bytes, bool last, std::string& out) override {
        std::size_t carry = 0;
        if (const auto bad = find_invalid_utf8(bytes)) {
            const bool cut_short = is_cut_short_utf8(bytes.substr(*bad));
            if (last || !cut_short) {
                if (cut_short)
                    stop_cut_short(offset_ + *bad);
                else
                    stop(bytes, *bad, "UTF-8", offset_);
                out.append(bytes.substr(0, *bad));
                return 0;
            }
            // The check reports the first bad sequence and a cut-short one runs to the end of the
            // piece, so the carry is at most three bytes.
            carry = bytes.size() - *bad;
        }
        out.append(bytes.substr(0, bytes.size() - carry));
        // Carried bytes are not counted yet, because they come back at the start of the next
        // piece.
        offset_ += bytes.size() - carry;
        return carry;
    }

private:
    std::size_t offset_ = 0; // byte offset of the next byte in the whole text
};

// One of this tool's single-byte tables: every byte is one character.
class TableDecoder final : public Decoder {
public:
    // Only a reference to the table is kept, so the table must outlive the decoder; the name is
    // used for the failure text.
    TableDecoder(const ByteMap& map, std::string charset)
        : map_(map), charset_(std::move(charset)) {}

    std::size_t decode(std::string_view bytes, bool, std::string& out) override {
        // The bytes before an undefined one are appended already.
        if (const auto bad = decode_single_byte(bytes, map_, out)) {
            // The offset found is relative to this piece, so the bytes of earlier pieces are
            // passed along as its base.
            stop(bytes, *bad, charset_, offset_);
            return 0;
        }
        offset_ += bytes.size();
        return 0;
    }

private:
    const ByteMap& map_;
    std::string charset_;
    std::size_t offset_ = 0;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

} // namespace

std::unique_ptr<Decoder> own_code_page_decoder(unsigned code_page) {
    // UTF-8 has no single-byte table, so its number is handled before the lookup.
    if (code_page == 65001) return std::make_unique<Utf8Decoder>();
    if (const ByteMap* map = single_byte_charset_for_code_page(code_page))
        return std::make_unique<TableDecoder>(*map, "windows-" + std::to_string(code_page));
    return nullptr;
}

std::optional<unsigned> code_page_number(std::string_view name) {
    // At most one prefix is removed: "cp1252" and "1252" both give 1252, while "windows-cp1252"
    // gives nothing.
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (starts_with_ignoring_case(name, prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The whole rest must be digits that fit an unsigned: a bare "cp", trailing text such as
    // "1252x" and an overflowing number all give nothing.
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

bool is_utf8_name(std::string_view name) {
    return equal_ignoring_ascii_case(name, "utf-8") || equal_ignoring_ascii_case(name, "utf8");
}

} // namespace detail

void Decoder::stop(std::string_view bytes, std::size_t offset, std::string_view charset,
                   std::size_t base) {
    // With the offset at the end of the piece there is no byte to quote, so this counts as a
    // character cut short.
    if (offset >= bytes.size()) return stop_cut_short(base + offset);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[offset]));
    failure_ = "the byte " + std::string(hex);
    if (detail::is_utf8_name(charset))
        failure_ += " is not valid UTF-8";
    else
        failure_ += " is not defined in the code page " + std::string(charset);
    failure_offset_ = base + offset;
}

// Setting the text is what makes failed() true, so it must never be empty.
void Decoder::stop_cut_short(std::size_t offset) {
    failure_ = "the text ends in the middle of a character";
    failure_offset_ = offset;
}

// Needs a decoder that has consumed nothing yet, or the reported offset would include earlier
// bytes. Since `last` is true nothing is carried, and the returned count can be ignored.
std::string decode_all(Decoder& decoder, std::string_view bytes, const std::string& source) {
    std::string out;
    decoder.decode(bytes, true, out);
    if (decoder.failed())
        throw Failure(source + ": " + decoder.failure() + " (byte offset " +
                      std::to_string(decoder.failure_offset()) + ")");
    return out;
}

std::string decode_default_code_page(std::string_view bytes, const std::string& source) {
    // The temporary decoder lives until the end of the full expression, which covers the whole
    // decode.
    return decode_all(*default_code_page_decoder(source), bytes, source);
}

std::string decode_with_charset(std::string_view bytes, std::string_view charset,
                                const std::string& source) {
    return decode_all(*charset_decoder(charset, source), bytes, source);
}

// The order puts this tool's own strict decoders ahead of the platform's. A name such as "cp65001"
// is not a UTF-8 name here, but its number still leads to Utf8Decoder.
std::unique_ptr<Decoder> charset_decoder(std::string_view charset, const std::string& source) {
    if (detail::is_utf8_name(charset)) return std::make_unique<detail::Utf8Decoder>();
    if (const ByteMap* map = find_single_byte_charset(charset))
        return std::make_unique<detail::TableDecoder>(*map, std::string(charset));
    if (const auto code_page = detail::code_page_number(charset)) {
        if (auto decoder = detail::own_code_page_decoder(*code_page)) return decoder;
    }
    return detail::platform_converter(charset, source);
}

} // namespace frustum_sync::text
