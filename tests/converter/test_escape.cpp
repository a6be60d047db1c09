// HTML escaping of running text.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "ZimbrelHTML_converter/escape.h"
#include "ZimbrelHTML_converter/low_level.h"

namespace {

TEST(escaping, replaces_amp_lt_gt_and_keeps_quotes)
{
    EXPECT_EQ(zb::markup_reserved_char("a&b <c> \"d\" 'e'"), "a&amp;b &lt;c&gt; \"d\" 'e'");
}

TEST(escaping, agrees_with_a_plain_replacement_at_every_alignment)
{
    // The three reserved characters among their near neighbours ("%", "'",
    // "=", "?", ":") and bytes that differ from them only in bit 7 ("Ѽ" and
    // "Ѿ" end in BC and BE, "¦" in A6).
    const std::string pieces[] = {"a", "Ж", "&", "<", ">", "%", "'", "=", "?", ":", "Ѽ", "Ѿ", "¦"};
    std::uint64_t state = 99;
    for (int round = 0; round < 5000; ++round) {
        std::string s, expected;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t count = (state >> 33) % 60;
        for (std::size_t k = 0; k < count; ++k) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const std::string& piece = pieces[(state >> 33) % std::size(pieces)];
            s += piece;
            expected += piece == "&"   ? "&amp;"
                        : piece == "<" ? "&lt;"
                        : piece == ">" ? "&gt;"
                                       : piece;
        }
        ASSERT_EQ(zb::markup_reserved_char(s), expected) << s;
    }
}

} // namespace
