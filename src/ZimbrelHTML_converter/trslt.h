// Name slugs: the Latin, lower-case form that a name takes in the site's file
// names and URLs.
#pragma once

#include <string>
#include <string_view>

namespace zb {

// Russian letters to Latin by the fixed letter table, every letter to lower
// case, trailing white space removed, spaces to "_", apostrophes removed.
// "Новости 1" -> "novosti_1", "Photo 1.JPG" -> "photo_1.jpg".
std::string trslt(std::string_view text);
// The same, appended to `out`.
void append_trslt(std::string& out, std::string_view text);

// Only the letter table: Russian Cyrillic letters to Latin (upper case gives a
// capitalised group, "Ж" -> "Zh"); every other character unchanged.
std::string transliterate_russian(std::string_view text);

} // namespace zb
