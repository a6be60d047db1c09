// The program's messages in the reader's language. Every text of ours that a
// person reads (errors, warnings, hints, notes, help, the window's status) is
// written in English in the code, wrapped in tr(), and looked up in the
// message catalogue of the locale's language (LANG, LC_MESSAGES, LC_ALL,
// LANGUAGE); English is the text itself. Diagnostic codes, the progress lines
// of a build and the link echo are never translated.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

// The text of `english` in the chosen language: `english` itself until
// use_locale_messages() has chosen one, or when the catalogue has no text for
// it. `english` must be a string literal written at the call (the catalogue's
// list of texts is made by reading the calls of tr, tr_plural and tr_noop).
const char* tr(const char* english);

// The form of `one` / `many` for the number `n` in the chosen language (the
// catalogue knows how many forms the language has: Russian three).
const char* tr_plural(const char* one, const char* many, unsigned long n);

// Marks a literal for the catalogue without translating it here, for tables
// whose entries are translated where they are shown (through tr()).
constexpr const char* tr_noop(const char* english) { return english; }

// `pattern` with "{1}", "{2}", ... "{9}" replaced by the values in order;
// every other brace is kept ("{{nav}}" stays). A translation may move the
// places; a place without a value is kept as written.
std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values);

// The inverse of filled(): the texts that stand at the places "{1}".."{9}"
// of `pattern` in `text`, by the places' numbers ("" for a number the
// pattern does not use); nothing when `text` is not `pattern` with every
// place filled by at least one character. A place takes the text up to the
// first place where the pattern's own text after it follows (at the end of
// the pattern: up to where that text ends `text`). For reading another
// library's messages, whose patterns are English, to say them in the
// reader's language.
std::optional<std::vector<std::string>> places_of(std::string_view pattern, std::string_view text);

// Chooses the language of the messages from the environment, as programs on
// this system do, and reads the catalogues from `catalogue_folder`
// (LANGUAGE/LC_MESSAGES/zbsite.mo below it). When the locale the environment
// names is not installed, the language is still taken from its name, so that
// LANG=ru_RU.UTF-8 gives Russian messages on a machine without that locale.
// Only the messages change: numbers, case mapping and sorting stay as they
// are, so the files a build writes do not depend on the locale.
void use_locale_messages(const std::filesystem::path& catalogue_folder);

} // namespace zb
