// Default code page on POSIX systems: the character set of the user's locale.
#include "text/default_codepage.h"

#include "common/failure.h"
#include "text/default_codepage_common.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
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
// the environment that decides it stays the same.
std::string locale_codeset() {
    struct Known {
        bool valid = false;
        std::string environment;
        std::string codeset;
    };
    thread_local Known known;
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
    return name.empty() || detail::equal_ignoring_case(name, "ansi_x3.4-1968") ||
           detail::equal_ignoring_case(name, "ascii") ||
           detail::equal_ignoring_case(name, "us-ascii");
}

class Converter {
public:
    explicit Converter(iconv_t cd) : cd_(cd) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(cd_); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

namespace detail {

std::string decode_with_platform_converter(std::string bytes, std::string_view charset,
                                           const std::string& source) {
    const std::string name(charset);
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1))
        throw Failure(source + ": the character set " + name + " is not supported");
    const Converter converter(cd);

    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    std::size_t used = 0;
    char* in = bytes.data();
    std::size_t in_left = bytes.size();
    // A null input asks the converter to end its shift state; that comes last.
    bool flushed = false;
    while (!flushed) {
        char* out_ptr = out.data() + used;
        std::size_t out_left = out.size() - used;
        const bool flushing = in_left == 0;
        const std::size_t result =
            flushing ? iconv(converter.get(), nullptr, nullptr, &out_ptr, &out_left)
                     : iconv(converter.get(), &in, &in_left, &out_ptr, &out_left);
        used = static_cast<std::size_t>(out_ptr - out.data());
        if (result == std::size_t(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ: a sequence the character set does not define; EINVAL: a
            // sequence cut short by the end of the text.
            fail_undefined(bytes, static_cast<std::size_t>(in - bytes.data()), charset, source);
        }
        if (result > 0)
            throw Failure(source + ": the text holds characters that " + name +
                          " cannot decode exactly");
        flushed = flushing;
    }
    out.resize(used);
    return checked_utf8(std::move(out), source);
}

} // namespace detail

std::string decode_default_code_page(std::string bytes, const std::string& source) {
    const std::string codeset = locale_codeset();
    if (is_plain_locale_codeset(codeset)) return detail::checked_utf8(std::move(bytes), source);
    return decode_with_charset(std::move(bytes), codeset, source);
}

} // namespace frustum_sync::text
