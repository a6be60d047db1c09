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

namespace {

// The number of the place "{1}".."{9}" that begins at `at` in `pattern`; 0
// when none does.
std::size_t place_at(std::string_view pattern, std::size_t at)
{
    if (at + 2 < pattern.size() && pattern[at] == '{' && pattern[at + 1] >= '1' &&
        pattern[at + 1] <= '9' && pattern[at + 2] == '}')
        return static_cast<std::size_t>(pattern[at + 1] - '0');
    return 0;
}

} // namespace

std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (const std::size_t place = place_at(pattern, i); place != 0 && place <= values.size()) {
            out += values.begin()[place - 1];
            i += 2;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

std::optional<std::vector<std::string>> places_of(std::string_view pattern, std::string_view text)
{
    std::vector<std::string> places;
    std::size_t at = 0; // in `text`
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t place = place_at(pattern, i);
        if (place == 0) {
            if (at >= text.size() || text[at] != pattern[i]) return std::nullopt;
            ++at;
            ++i;
            continue;
        }
        i += 3;
        // The pattern's own text after the place, up to the next place or its end.
        std::size_t next = i;
        while (next < pattern.size() && place_at(pattern, next) == 0) ++next;
        const std::string_view after = pattern.substr(i, next - i);
        std::size_t end = std::string_view::npos;
        if (next < pattern.size()) {
            // Two places side by side could part anywhere.
            if (after.empty()) return std::nullopt;
            end = text.find(after, at + 1);
        } else if (text.size() > at + after.size() && text.ends_with(after)) {
            end = text.size() - after.size();
        }
        if (end == std::string_view::npos) return std::nullopt;
        if (places.size() < place) places.resize(place);
        places[place - 1] = std::string(text.substr(at, end - at));
        at = end;
    }
    if (at != text.size()) return std::nullopt;
    return places;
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
