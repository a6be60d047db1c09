#include "base/messages.h"

#include <clocale>
#include <cstdlib>

#include <libintl.h>

namespace zb {

namespace {

constexpr const char* domain = "zbsite";

// The locale name the environment gives the messages, as the C library reads
// it: LC_ALL, then LC_MESSAGES, then LANG; empty when none is set.
std::string_view environment_locale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

} // namespace

const char* tr(const char* english) { return ::dgettext(domain, english); }

const char* tr_plural(const char* one, const char* many, unsigned long n)
{
    return ::dngettext(domain, one, many, n);
}

std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
            pattern[i + 2] == '}') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < values.size()) {
                out += values.begin()[n];
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void use_locale_messages(const std::filesystem::path& catalogue_folder)
{
    if (std::setlocale(LC_MESSAGES, "") == nullptr) {
        // The locale is not installed; its language still says which catalogue
        // the reader wants. The C library's own UTF-8 locale carries the
        // messages, and LANGUAGE names the language (it is read for every
        // locale but "C").
        const std::string_view name = environment_locale();
        const std::string language(name.substr(0, name.find_first_of(".@")));
        const char* asked = std::getenv("LANGUAGE");
        if (!language.empty() && language != "C" && language != "POSIX" &&
            std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr &&
            (asked == nullptr || *asked == '\0'))
            ::setenv("LANGUAGE", language.c_str(), 1);
    }
    ::bindtextdomain(domain, catalogue_folder.c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
}

} // namespace zb
