#include "text/default_codepage.h"

#include "common/failure.h"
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
    if (!lead || n >= lead->length) return false;
    if (n >= 2 && (s[1] < lead->second_min || s[1] > lead->second_max)) return false;
    for (std::size_t k = 2; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80) return false;
    return true;
}

// UTF-8, checked: a sequence cut short by the end of a piece waits for the next.
class Utf8Decoder final : public Decoder {
public:
    explicit Utf8Decoder(const std::string& source) : source_(source) {}

    std::size_t decode(std::string_view bytes, bool last, std::string& out) override {
        std::size_t carry = 0;
        if (const auto bad = find_invalid_utf8(bytes)) {
            if (last || !is_cut_short_utf8(bytes.substr(*bad))) {
                failure_ = undefined_message(bytes, *bad, "UTF-8", source_, offset_);
                out.append(bytes.substr(0, *bad));
                return 0;
            }
            carry = bytes.size() - *bad;
        }
        out.append(bytes.substr(0, bytes.size() - carry));
        offset_ += bytes.size() - carry;
        return carry;
    }

private:
    std::string source_;
    std::size_t offset_ = 0; // byte offset of the next byte in the whole text
};

// One of this tool's single-byte tables: every byte is one character.
class TableDecoder final : public Decoder {
public:
    TableDecoder(const ByteMap& map, std::string charset, const std::string& source)
        : map_(map), charset_(std::move(charset)), source_(source) {}

    std::size_t decode(std::string_view bytes, bool, std::string& out) override {
        // The bytes before an undefined one are appended already.
        if (const auto bad = decode_single_byte(bytes, map_, out)) {
            failure_ = undefined_message(bytes, *bad, charset_, source_, offset_);
            return 0;
        }
        offset_ += bytes.size();
        return 0;
    }

private:
    const ByteMap& map_;
    std::string charset_;
    std::string source_;
    std::size_t offset_ = 0;
};

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// `lower` is in lower case already.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (lower_ascii(text[i]) != lower[i]) return false;
    return true;
}

} // namespace

bool equal_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && starts_with_ignoring_case(text, lower);
}

std::string undefined_message(std::string_view bytes, std::size_t offset, std::string_view charset,
                              const std::string& source, std::size_t base) {
    std::string message = source + ": ";
    const std::string at = " at byte offset " + std::to_string(base + offset);
    if (offset < bytes.size()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[offset]));
        message += "the byte " + std::string(hex) + at;
    } else {
        message += "the end of the text" + at;
    }
    if (is_utf8_name(charset))
        message += " is not valid UTF-8";
    else
        message += " is not defined in the code page " + std::string(charset);
    return message;
}

void fail_undefined(std::string_view bytes, std::size_t offset, std::string_view charset,
                    const std::string& source, std::size_t base) {
    throw Failure(undefined_message(bytes, offset, charset, source, base));
}

std::string checked_utf8(std::string bytes, const std::string& source) {
    if (const auto bad = find_invalid_utf8(bytes)) fail_undefined(bytes, *bad, "UTF-8", source);
    return bytes;
}

std::string decode_with_table(std::string_view bytes, const ByteMap& map, std::string_view charset,
                              const std::string& source) {
    std::string out;
    if (const auto bad = decode_single_byte(bytes, map, out))
        fail_undefined(bytes, *bad, charset, source);
    return out;
}

std::optional<std::string> decode_with_own_code_page(std::string& bytes, unsigned code_page,
                                                     const std::string& source) {
    if (code_page == 65001) return checked_utf8(std::move(bytes), source);
    if (const ByteMap* map = single_byte_charset_for_code_page(code_page))
        return decode_with_table(bytes, *map, std::to_string(code_page), source);
    return std::nullopt;
}

std::unique_ptr<Decoder> own_code_page_decoder(unsigned code_page, const std::string& source) {
    if (code_page == 65001) return std::make_unique<Utf8Decoder>(source);
    if (const ByteMap* map = single_byte_charset_for_code_page(code_page))
        return std::make_unique<TableDecoder>(*map, std::to_string(code_page), source);
    return nullptr;
}

std::string decode_all(Decoder& decoder, std::string_view bytes) {
    std::string out;
    decoder.decode(bytes, true, out);
    if (decoder.failed()) decoder.fail();
    return out;
}

std::optional<unsigned> code_page_number(std::string_view name) {
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (starts_with_ignoring_case(name, prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

bool is_utf8_name(std::string_view name) {
    return equal_ignoring_case(name, "utf-8") || equal_ignoring_case(name, "utf8");
}

} // namespace detail

void Decoder::fail() const {
    throw Failure(failure_);
}

std::string decode_with_charset(std::string bytes, std::string_view charset,
                                const std::string& source) {
    if (detail::is_utf8_name(charset)) return detail::checked_utf8(std::move(bytes), source);
    if (const ByteMap* map = find_single_byte_charset(charset))
        return detail::decode_with_table(bytes, *map, charset, source);
    if (const auto code_page = detail::code_page_number(charset)) {
        if (auto decoded = detail::decode_with_own_code_page(bytes, *code_page, source))
            return std::move(*decoded);
    }
    return detail::decode_all(*detail::platform_converter(charset, source), bytes);
}

std::unique_ptr<Decoder> charset_decoder(std::string_view charset, const std::string& source) {
    if (detail::is_utf8_name(charset)) return std::make_unique<detail::Utf8Decoder>(source);
    if (const ByteMap* map = find_single_byte_charset(charset))
        return std::make_unique<detail::TableDecoder>(*map, std::string(charset), source);
    if (const auto code_page = detail::code_page_number(charset)) {
        if (auto decoder = detail::own_code_page_decoder(*code_page, source)) return decoder;
    }
    return detail::platform_converter(charset, source);
}

} // namespace frustum_sync::text
