// Default code page on POSIX systems: the character set of the user's locale.
#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/characters.h"
#include "text/default_codepage_common.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace frustum_sync::text {
namespace {

// The environment variables that decide which locale "" names, with their
// values (or their absence), as one text.
std::string locale_environment() {
    std::string key;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
        const char* value = std::getenv(name);
        key += value != nullptr ? '=' : '-';
        if (value != nullptr) key += value;
        key += '\0';
    }
    return key;
}

// The character set that the environment (LC_ALL, LC_CTYPE, LANG) chooses for
// text. It is looked up in a locale object of its own, so the process's locale
// stays as it is. A locale that is not installed leaves the plain C locale, as it
// would for the process itself.
//
// Making the locale object reads the locale's files each time, and a run
// decodes one frustum file after another; the answer is kept for as long as
// the environment that decides it stays the same. The program has one thread.
// The cache is a plain static, not thread_local: the first use of a
// thread_local with a destructor registers that destructor with the C library,
// which ends the process when it has no memory left to do so, where a plain
// static's registration can fail quietly.
std::string locale_codeset() {
    struct Known {
        bool valid = false;
        std::string environment;
        std::string codeset;
    };
    static Known known;
    std::string environment = locale_environment();
    if (known.valid && known.environment == environment) return known.codeset;

    std::string name;
    if (const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0)); locale != locale_t(0)) {
        const char* codeset = nl_langinfo_l(CODESET, locale);
        name = codeset != nullptr ? codeset : "";
        freelocale(locale);
    }
    known = {true, std::move(environment), name};
    return name;
}

// The plain C and POSIX locales name 7-bit ASCII. Frustum files are read as UTF-8
// there, which ASCII text is as well.
bool is_plain_locale_codeset(std::string_view name) {
    return name.empty() || equal_ignoring_ascii_case(name, "ansi_x3.4-1968") ||
           equal_ignoring_ascii_case(name, "ascii") || equal_ignoring_ascii_case(name, "us-ascii");
}

// The platform's converter, fed piece by piece. Its shift state lasts from one
// piece to the next; a character cut short by the end of a piece waits for the
// next.
class IconvDecoder final : public Decoder {
public:
    IconvDecoder(std::string_view charset, const std::string& source)
        : name_(charset), source_(source), cd_(iconv_open("UTF-8", name_.c_str())) {
        if (cd_ == iconv_t(-1))
            throw Failure(source + ": the character set " + name_ + " is not supported");
    }
    IconvDecoder(const IconvDecoder&) = delete;
    IconvDecoder& operator=(const IconvDecoder&) = delete;
    ~IconvDecoder() override { iconv_close(cd_); }

    std::size_t decode(std::string_view bytes, bool last, std::string& out) override {
        const std::size_t out_start = out.size();
        out.resize(out_start + bytes.size() + bytes.size() / 2 + 16);
        std::size_t used = out_start;
        // The converter only reads through this pointer.
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        std::size_t carry = 0;
        // A null input asks the converter to end its shift state; that comes
        // after the last bytes.
        bool flushed = false;
        while (!flushed) {
            const bool flushing = in_left == 0;
            if (flushing && !last) break;
            char* out_ptr = out.data() + used;
            std::size_t out_left = out.size() - used;
            const std::size_t result = flushing ? iconv(cd_, nullptr, nullptr, &out_ptr, &out_left)
                                                : iconv(cd_, &in, &in_left, &out_ptr, &out_left);
            used = static_cast<std::size_t>(out_ptr - out.data());
            if (result == std::size_t(-1)) {
                if (errno == E2BIG) {
                    out.resize(out.size() * 2);
                    continue;
                }
                // EINVAL: a sequence cut short by the end of the bytes, which
                // the next piece may complete.
                if (errno == EINVAL && !last && !flushing) {
                    carry = in_left;
                    break;
                }
                // EILSEQ: a sequence the character set does not define; EINVAL
                // at the end of the text: a sequence cut short for good. What
                // comes before it is in `out`.
                stop(bytes, static_cast<std::size_t>(in - bytes.data()), name_, offset_);
                out.resize(used);
                return 0;
            }
            if (result > 0)
                throw Failure(source_ + ": the text holds characters that " + name_ +
                              " cannot decode exactly");
            flushed = flushing;
        }
        out.resize(used);
        const std::string_view produced(out.data() + out_start, used - out_start);
        if (const auto bad = find_invalid_utf8(produced)) {
            // The converter gave something that is not UTF-8: name the input
            // byte where this piece began.
            stop(bytes, 0, name_, offset_);
            out.resize(out_start + *bad);
            return 0;
        }
        offset_ += bytes.size() - carry;
        return carry;
    }

private:
    std::string name_;
    std::string source_;
    iconv_t cd_;
    std::size_t offset_ = 0; // byte offset of the next input byte in the whole text
};

} // namespace

namespace detail {

std::unique_ptr<Decoder> platform_converter(std::string_view charset, const std::string& source) {
    return std::make_unique<IconvDecoder>(charset, source);
}

} // namespace detail

std::unique_ptr<Decoder> default_code_page_decoder(const std::string& source) {
    return charset_decoder(default_code_page_name(), source);
}

std::string default_code_page_name() {
    const std::string codeset = locale_codeset();
    return is_plain_locale_codeset(codeset) ? "UTF-8" : codeset;
}

} // namespace frustum_sync::text
