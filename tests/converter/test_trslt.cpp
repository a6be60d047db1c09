/*
 * Checks how names become slugs, with one parameterised run per pair of name and slug, and then
 * the Russian transliteration alone. In a slug letters are lower-cased, spaces become "_",
 * apostrophes and trailing white space go, and "." and "/" stay.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ZimbrelHTML_converter/trslt.h"

namespace {

struct slug_case {
    std::string name;
    std::string slug;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// slug_case.
void PrintTo(const slug_case& c, std::ostream* os)
{
    *os << '"' << c.name << '"';
}

class trslt_cases : public ::testing::TestWithParam<slug_case> {};

TEST_P(trslt_cases, gives_the_slug)
{
    EXPECT_EQ(zb::trslt(GetParam().name), GetParam().slug);
}

INSTANTIATE_TEST_SUITE_P(
    names, trslt_cases,
    ::testing::Values(slug_case{"My Page", "my_page"}, slug_case{"O'Neil Notes  \n", "oneil_notes"},
                      slug_case{"Photo 1.JPG", "photo_1.jpg"},
                      slug_case{"Pics/Big Cat.PNG", "pics/big_cat.png"},
                      slug_case{"already_lower_123", "already_lower_123"}, slug_case{"", ""},
                      slug_case{"Объявления", "obyavleniya"}, slug_case{"Новости 1", "novosti_1"},
                      slug_case{"Щука Жёлтая Юла", "shchuka_zhyoltaya_yula"},
                      slug_case{"ЭХО цирка", "ekho_tsirka"},
                      // Leading white space stays; tabs and no-break spaces inside stay;
                      // trailing no-break spaces go.
                      slug_case{" a\tb\u00A0c\u00A0\u3000", "_a\tb\u00A0c"},
                      // Letters of other scripts are lower-cased and kept.
                      slug_case{"ÄÖ Ελλάδα Ї", "äö_ελλάδα_ї"}));

TEST(transliterate_russian, capitalises_the_group_of_an_upper_case_letter)
{
    // Only the first letter of a group is upper case, as in "Shch". Both signs become an
    // apostrophe here, which slugs then lack: "Объявления" gives "obyavleniya".
    EXPECT_EQ(zb::transliterate_russian("Жук Щит ъ Ь x"), "Zhuk Shchit ' ' x");
}

} // namespace
