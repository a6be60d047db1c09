// The search index: words, stems, what a page gives the index, and the index
// files cut by stem beginnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "site/search_index.h"

namespace zb {
namespace {

// Words come back in the order of the text, repeats included. Ё is folded to е, but the marks of
// other letters stay: ß and ü keep their form. An underscore parts words just as a hyphen does, so
// x86_64 gives x86 and 64. A word past the length limit is dropped whole, not shortened: 65
// letters a followed by b give b alone.
TEST(search_words, folds_case_and_yo_and_splits_at_everything_but_letters_and_digits)
{
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"Картинки, КАРТИНОК и Картинка!", {"картинки", "картинок", "и", "картинка"}},
        {"Ёлка ёжик ВСЁ", {"елка", "ежик", "все"}},
        {"e-mail: 2024 год; x86_64", {"e", "mail", "2024", "год", "x86", "64"}},
        {"«кавычки» — тире…", {"кавычки", "тире"}},
        {"  \n\t ", {}},
        {"Straße Ünïcode", {"straße", "ünïcode"}},
        {std::string(65, 'a') + " b", {"b"}}, // too long for a word anyone types
    };
    for (const auto& c : cases) EXPECT_EQ(search_words(c.text), c.words) << c.text;
}

TEST(search_words, reads_cyrillic_words_of_every_length_whole)
{
    // Letters read four at a time: words of each length up to past two
    // such steps, with a letter that needs folding, a Latin letter, a digit
    // or a sign at each place the steps can end.
    const std::string letters = "абвгдежзийклмноп";
    // The length counts letters, and each of these takes two bytes in UTF-8, so the cut is at
    // twice the length: 5 letters are 10 bytes, and no letter is halved. In the rows below, « and
    // é are two bytes as well, so only their values tell that the first parts words and the second
    // belongs to one.
    for (std::size_t length = 1; length <= 16; ++length) {
        const std::string word = letters.substr(0, 2 * length);
        SCOPED_TRACE(word);
        const struct {
            std::string text;
            std::vector<std::string> words;
        } cases[] = {
            {word, {word}},
            {"Ё" + word + "Ёж", {"е" + word + "еж"}},
            {word + "x7", {word + "x7"}},
            {"Ж" + word + "!" + word, {"ж" + word, word}},
            {word + "\xC2\xAB" + word, {word, word}}, // «
            {word + "é", {word + "é"}},
        };
        for (const auto& c : cases) EXPECT_EQ(search_words(c.text), c.words) << c.text;
    }
}

// The stems the index keeps for a word: its stem, and the stem of its forms
// with the last vowel dropped.
std::set<std::string> index_stems(const std::string& word)
{
    // A set, because a word may have one stem or two, and because its sorted order is what the
    // intersection below needs. A stem картинок also gives картинк, which is the stem of
    // картинками, so the two forms meet there.
    std::set<std::string> stems{search_stem(word)};
    if (auto other = search_stem_variant(search_stem(word))) stems.insert(*other);
    return stems;
}

// Forms need not have equal stems; it is enough that the sets of index_stems overlap. That is why
// the first table asks for a shared stem, while the second pins exact results for a few words.
TEST(search_stem, finds_inflected_forms_by_each_other)
{
    // Each row: forms that a reader must find each other by.
    const std::vector<std::vector<std::string>> same = {
        {"картинки", "картинками", "картинок", "картинка", "картинке"},
        {"заголовок", "заголовки", "заголовков", "заголовком"},
        {"список", "списки", "списками", "списков"},
        {"конец", "конца", "концами"},
        {"connect", "connected", "connecting", "connections"},
        {"run", "running", "runs"},
    };
    // Each form is compared with the first of its row, not with every other form, so the first one
    // should be a form that the others are expected to meet.
    for (const auto& forms : same) {
        for (const std::string& form : forms) {
            const std::set<std::string> a = index_stems(form), b = index_stems(forms.front());
            std::vector<std::string> shared;
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                                  std::back_inserter(shared));
            EXPECT_FALSE(shared.empty()) << form << " / " << forms.front();
        }
    }
    // Digits and a lone letter pass through unchanged, and both alphabets are stemmed by the same
    // call. The row for картинками fixes the stem that the variant of картинок has to reach.
    const struct {
        const char* word;
        const char* stem;
    } exact[] = {
        {"2024", "2024"}, {"картинками", "картинк"}, {"generously", "generous"}, {"ü", "ü"}};
    for (const auto& c : exact) EXPECT_EQ(search_stem(c.word), c.stem) << c.word;
}

// In картинок the о stands between consonants and goes, giving картинк. In боек the letter before
// the last vowel is a vowel, in 5ок a digit, and in ок there is none, so no variant is made. The
// row сок shows that a consonant before the vowel is not enough by itself: so short a stem is left
// alone.
TEST(search_stem_variant, drops_the_last_vowel_only_after_a_consonant)
{
    const struct {
        const char* stem;
        const char* variant; // "" for none
    } cases[] = {{"картинок", "картинк"},
                 {"конец", "конц"},
                 {"человек", "человк"},
                 {"боек", ""},
                 {"ок", ""},
                 {"сок", ""},
                 {"картинк", ""},
                 {"run", ""},
                 {"5ок", ""}};
    for (const auto& c : cases) {
        // No variant is an empty optional, which value_or turns into the empty string that the
        // table uses for none.
        const auto v = search_stem_variant(c.stem);
        EXPECT_EQ(v.value_or(""), c.variant) << c.stem;
    }
}

// Keys the weights by the text of the stem, so two records compare equal whatever order their
// stems are listed in, and a test can look a stem up by name.
std::map<std::string, unsigned> weights_of(const search_record& r)
{
    std::map<std::string, unsigned> w;
    for (const auto& [stem, weight] : r.stems) w[std::string(search_stem_text(stem))] = weight;
    return w;
}

// The title arrives as escaped HTML and is decoded, as the text is. Each place a word stands in
// adds to its weight, so one number shows which places were counted.
TEST(search_record, keeps_the_text_without_markup_and_weighs_title_over_headings_over_text)
{
    const search_record r = page_search_record(
        "Картинки &amp; подписи",
        "<h1 class=\"title\">Картинки</h1>\n<h2>Подписи</h2>\n<p class=\"text\">Текст с "
        "<em>выде</em>лением &amp; сноской<sup>1</sup> и &lt;угловыми&gt; скобками.</p>\n"
        "<script>var скрытое = 1;</script><style>p{}</style><!-- комментарий -->\n"
        "<ul><li>Один</li><li>Два</li></ul>");
    EXPECT_EQ(r.title, "Картинки & подписи");
    // The h1 of class title is missing here, as the title is kept apart. The em inside a word
    // leaves it whole, while sup sets the 1 off with a space. Entities are decoded after the tags
    // are told apart, so the угловыми in angle brackets stays as text.
    EXPECT_EQ(r.text, "Подписи Текст с выделением & сноской 1 и <угловыми> скобками. Один Два");
    const auto w = weights_of(r);
    // The title alone gives 20. Had the h1 been counted too, the weight would be higher. For
    // подписи below, the same 20 is joined by 5 for standing in the h2, which makes 25.
    EXPECT_EQ(w.at(search_stem("картинки")), 20u);
    EXPECT_EQ(w.at(search_stem("подписи")), 25u); // the title, a heading, the text
    EXPECT_EQ(w.at(search_stem("текст")), 1u);
    EXPECT_EQ(w.count(search_stem("скрытое")), 0u);
    EXPECT_EQ(w.count(search_stem("комментарий")), 0u);
    // The selector in the style element would have left the word p if its content were read as
    // text.
    EXPECT_EQ(w.count("p"), 0u);
}

// Letter case, ё, character references and inline tags must not change what a reader can find. The
// numeric references in the fourth row stand for к and и, one in decimal and one in hexadecimal,
// and both rejoin the word around them.
TEST(search_record, weighs_a_word_the_same_however_its_letters_are_written)
{
    // Each row: a fragment, and one with the same words written plainly.
    const struct {
        std::string fragment, plain;
    } cases[] = {
        {"<p>КАРТИНКИ Картинки</p>", "<p>картинки картинки</p>"},
        {"<p>Кар<em>тин</em>ки</p>", "<p>картинки</p>"},
        {"<p>H<b>2</b>O вода</p>", "<p>h2o вода</p>"},
        {"<p>&#1082;артинки карт&#x438;нки</p>", "<p>картинки картинки</p>"},
        {"<p>Ёлки ЁЛКИ ёлки</p>", "<p>елки елки елки</p>"},
        {"<p>ЇЖАК Ђак</p>", "<p>їжак ђак</p>"},
        {"<p>STRAßE Straße</p>", "<p>straße straße</p>"},
        {"<p>кот</p><p>пёс</p>", "<p>кот пес</p>"},
        {"<p>кот<br>пёс", "<p>кот пес</p>"},
        {"<p>кот&amp;пёс&nbsp;кит</p>", "<p>кот пес кит</p>"},
        {"<p>" + std::string(64, 'A') + "</p>", "<p>" + std::string(64, 'a') + "</p>"},
    };
    for (const auto& c : cases) {
        const auto written = weights_of(page_search_record("", c.fragment));
        // Without this check, two records that both lost their words would count as equal.
        EXPECT_FALSE(written.empty()) << c.fragment;
        EXPECT_EQ(written, weights_of(page_search_record("", c.plain))) << c.fragment;
    }

    // Words longer than 64 bytes folded are left out, read in one piece or
    // in several.
    std::string letters_32, letters_33 = "я";
    // The limit is in bytes, not letters. 32 letters of two bytes make exactly 64 and are kept;
    // the 33rd makes 66 and the word is left out. The plain Latin words further down meet the same
    // limit at 64 and 65 letters.
    for (int i = 0; i < 32; ++i) letters_32 += "Я";
    letters_33 += letters_32;
    // The cuts at byte 20 fall after ten whole letters. The em makes the word arrive in two
    // pieces, each well under the limit, so the length has to be summed over the pieces: 20 + 44
    // bytes pass, 20 + 46 do not.
    const struct {
        std::string fragment;
        std::size_t stems;
    } lengths[] = {
        {"<p>" + letters_32 + "</p>", 1},
        {"<p>" + letters_33 + "</p>", 0},
        {"<p>" + letters_32.substr(0, 20) + "<em>" + letters_32.substr(20) + "</em></p>", 1},
        {"<p>" + letters_33.substr(0, 20) + "<em>" + letters_33.substr(20) + "</em></p>", 0},
        {"<p>" + std::string(65, 'b') + " " + std::string(64, 'c') + "</p>", 1},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(page_search_record("", c.fragment).stems.size(), c.stems) << c.fragment;
}

// Whether a tag joins or parts decides which words exist: joined, кош and ками are the one word
// кошками. A name missing from the joining set parts words, so an unknown tag cannot glue two
// words together.
TEST(search_record, joins_words_across_inline_tags_only)
{
    const char* joining[] = {"a",    "abbr", "b",   "bdi",  "bdo",   "cite", "code",
                             "data", "del",  "dfn", "em",   "i",     "ins",  "kbd",
                             "mark", "q",    "s",   "samp", "small", "span", "strong",
                             "time", "u",    "var", "wbr"};
    // Several names here begin like a joining one or extend it: ab and abbr, spa and span, em2 and
    // em, strongest and strong. They show that a name has to match as a whole, not by its
    // beginning.
    const char* parting[] = {"p",  "div", "sub",       "sup",  "big", "li", "ab",    "spa",
                             "bb", "em2", "strongest", "math", "h2",  "br", "figure"};
    auto words_of = [](const std::string& name) {
        const search_record r =
            page_search_record("", "<p>кош<" + name + ">ками</" + name + "> дом</p>");
        std::set<std::string> words;
        for (const auto& [stem, weight] : r.stems)
            words.insert(std::string(search_stem_text(stem)));
        return words;
    };
    // The expected words go through search_stem as the index's own do, so these sets depend on
    // where words are cut and not on what the stemmer makes of them.
    const std::set<std::string> joined = {search_stem("кошками"), search_stem("дом")};
    const std::set<std::string> parted = {search_stem("кош"), search_stem("ками"),
                                          search_stem("дом")};
    for (const char* name : joining) {
        EXPECT_EQ(words_of(name), joined) << name;
        std::string upper = name;
        // This arithmetic is right only for the letters a to z, and the joining names have nothing
        // else. Names with digits, such as h2 and em2, are in the other list and are not put
        // through it.
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        EXPECT_EQ(words_of(upper), joined) << upper;
    }
    for (const char* name : parting) EXPECT_EQ(words_of(name), parted) << name;
}

// A run of white space becomes one space wherever it comes from: plain bytes, references, or both
// sides of a tag or comment. Space at either end is dropped. In the last row, © shares its first
// byte with the no-break space and must survive, as must the control byte 1, while two vertical
// tabs become one space.
TEST(search_record, collapses_white_space_of_the_text)
{
    const struct {
        std::string fragment, text;
    } cases[] = {
        {"<p>один два три</p>", "один два три"},
        {"<p>один  два\t\tтри\n</p>", "один два три"},
        {"<p> один</p><p> два </p>", "один два"},
        {"<p>один&nbsp;два&#32; три</p>", "один два три"},
        {"<p>один<em> два</em> <b>три</b></p>", "один два три"},
        {"<p>a b c d</p>\n<p>e  f\xE2\x80\x83g</p>", "a b c d e f g"}, // an em space
        {"<p>x <!-- y --> z</p>", "x z"},
        // White space of each kind deep in long runs of other bytes, and
        // characters that begin like white space but are none.
        {"<p>abcdefghij\xC2\xA9klmnopqrst\xC2\xA0uvwxyzabcd\xE1\xB4\x80"
         "efghijklmn\xE3\x80\x80opqrstuvwxyz\x01\xE0\xA4\x95\x0B\x0B"
         "end</p>",
         "abcdefghij\xC2\xA9klmnopqrst uvwxyzabcd\xE1\xB4\x80"
         "efghijklmn opqrstuvwxyz\x01\xE0\xA4\x95 end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_search_record("", c.fragment).text, c.text) << c.fragment;
}

TEST(search_record, weighs_every_word_of_a_page_of_many_distinct_words)
{
    // More distinct words than the per-thread table of words holds at first:
    // it grows while the page is read, and every word keeps its own weight.
    std::string fragment = "<p>";
    // Every third word is written twice, so the expected weights are 2 for q0, q3, q6 and 1 for
    // the others. A weight lost or mixed up while the table grows would show as a wrong number.
    for (int i = 0; i < 3000; ++i)
        fragment += "q" + std::to_string(i) + (i % 3 == 0 ? " q" + std::to_string(i) + " " : " ");
    fragment += "</p>";
    const auto w = weights_of(page_search_record("", fragment));
    ASSERT_EQ(w.size(), 3000u);
    // A step of 7 is no multiple of 3, so the sample meets both weights: q0 has 2, q7 has 1, q21
    // has 2.
    for (int i = 0; i < 3000; i += 7)
        EXPECT_EQ(w.at(search_stem("q" + std::to_string(i))), i % 3 == 0 ? 2u : 1u) << i;
}

TEST(search_record, cuts_long_text_at_a_character_boundary)
{
    std::string fragment = "<p>";
    // The letters take 4000 bytes with no space among them, so the cut has to fall inside a word,
    // and could fall inside a letter.
    for (int i = 0; i < 2000; ++i) fragment += "я";
    const search_record r = page_search_record("T", fragment);
    EXPECT_LE(r.text.size(), search_text_limit);
    // One byte of slack covers an odd limit, where the last whole letter ends a byte early. A
    // larger gap would mean text was thrown away for nothing.
    EXPECT_GE(r.text.size(), search_text_limit - 1);
    EXPECT_EQ(r.text.size() % 2, 0u); // whole two-byte letters
}

TEST(search_menu_paths, names_the_pages_above_each_page)
{
    // The lists are made from the deepest level up, since nested takes a finished list. A nested
    // level belongs to the page just before it: deep hangs under Фото, and sub under Новости.
    menu_list deep{menu_element::page("Море", "/foto/more.html")};
    menu_list sub{menu_element::page("Фото", "/foto.html"), menu_element::nested(deep)};
    menu_list again{menu_element::page("Другая", "/foto.html")};
    menu_list video{menu_element::page("Видео", "/video.html"), menu_element::nested(again)};
    menu_list news{menu_element::page("Новости", "/novosti.html"), menu_element::nested(sub),
                   menu_element::nested(video)};
    menu_list bare{menu_element::nested(menu_list{menu_element::page("Без", "/bez.html")})};
    menu_list root{menu_element::page("home", "/index.html"), menu_element::nested(news),
                   menu_element::nested(bare)};
    // The home page adds no part to a path, so Новости has an empty one although its level follows
    // home. The second page at /foto.html would have the path through Видео, but the first keeps
    // its own. An unknown address gives an empty path, and /foto is not taken for a beginning of
    // /foto.html.
    const auto paths = search_menu_paths(root);
    const struct {
        std::string_view url, path;
    } cases[] = {
        {"/index.html", ""},        {"/novosti.html", ""},
        {"/foto.html", "Новости"}, // the first of two pages at one address
        {"/video.html", "Новости"}, {"/foto/more.html", "Новости › Фото"},
        {"/bez.html", ""}, // below a level without a page
        {"/missing.html", ""},      {"/foto", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(paths.find(c.url), c.path) << c.url;
}

// The index files by name, and what they say, read back the way the theme's
// script reads them.
struct read_index {
    std::map<std::string, std::string> files;
    // The place in this list is the number of the part: keys[2] is the beginning shared by the
    // stems in t2.js. The order of the manifest therefore must be kept.
    std::vector<std::string> keys;

    // Reads the key list by hand. The 10 is the length of the text searched for, so the position
    // lands just after the bracket. Each turn starts at an opening quote; an empty list has a
    // closing bracket there and leaves keys empty. Keys need no unescaping, being beginnings of
    // words made of letters and digits.
    explicit read_index(const std::vector<search_file>& made)
    {
        for (const search_file& f : made) files[f.name] = f.content;
        const std::string& m = files.at("index.js");
        std::size_t at = m.find("\"shards\":[") + 10;
        while (m[at] == '"') {
            const std::size_t end = m.find('"', at + 1);
            keys.push_back(m.substr(at + 1, end - at - 1));
            at = end + 1;
            if (m[at] == ',') ++at;
        }
    }
    // The part of the longest key that begins `stem`.
    std::string part_of(const std::string& stem) const
    {
        // The size of the list stands for no match yet. With the keys к and кар, the stem карта
        // goes to кар, the longer one. Two different keys of equal length cannot both begin one
        // stem, so there is no tie to settle.
        std::size_t best = keys.size();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (stem.starts_with(keys[i]) &&
                (best == keys.size() || keys[i].size() > keys[best].size()))
                best = i;
        return best == keys.size() ? "" : "t" + std::to_string(best) + ".js";
    }
    // The pages and weights of `stem`, or nothing when its part lacks it.
    std::vector<std::pair<unsigned, unsigned>> postings(const std::string& stem) const
    {
        std::vector<std::pair<unsigned, unsigned>> out;
        const std::string part = part_of(stem);
        if (part.empty()) return out;
        const std::string& text = files.at(part);
        // The opening quote keeps кот from matching at the end of a longer stem such as скот. The
        // 4 added below covers the two quotes, the colon and the bracket around the stem.
        const std::size_t at = text.find("\"" + stem + "\":[");
        if (at == std::string::npos) return out;
        std::size_t i = at + stem.size() + 4;
        // Pages are written as gaps from the page before, each followed by its weight, so this sum
        // runs across the whole list. The numbers 2,1,3,20 read as page 2 with weight 1 and page 5
        // with weight 20.
        unsigned page = 0;
        while (text[i] != ']') {
            const std::size_t comma = text.find(',', i);
            page += static_cast<unsigned>(std::stoul(text.substr(i, comma - i)));
            i = comma + 1;
            // A comma is sure to follow a gap, but the last weight is followed by the bracket, so
            // the end of a weight is found by its digits. Stopping on the bracket is what ends the
            // outer loop.
            std::size_t end = i;
            while (text[end] >= '0' && text[end] <= '9') ++end;
            out.emplace_back(page, static_cast<unsigned>(std::stoul(text.substr(i, end - i))));
            i = text[end] == ',' ? end + 1 : end;
        }
        return out;
    }
};

TEST(search_index_builder, finds_every_stem_in_the_part_its_longest_key_names)
{
    // Small parts, so that stems sharing beginnings are split deep, and one
    // stem on every page alone exceeds a part.
    search_index_builder builder(200, 3);
    // The one-letter word к begins many of the other stems. However deep those are split, some key
    // must still reach it, and no key longer than к can.
    const std::vector<std::string> texts = {"картинка картина карта карандаш кот",
                                            "картинки картинок котик кино",
                                            "карта каравай к кот",
                                            "connect connection cat car",
                                            "к картинка кот",
                                            "автомобиль"};
    std::vector<search_file> made;
    std::map<std::string, std::vector<std::pair<unsigned, unsigned>>> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const search_record r = page_search_record("", "<p>" + texts[i] + " общее</p>");
        for (const auto& [stem, weight] : r.stems)
            expected[std::string(search_stem_text(stem))].emplace_back(static_cast<unsigned>(i),
                                                                       weight);
        // The builder numbers pages by the order of the calls, which is why the loop index serves
        // as the expected page number. A call returns a file only when one is ready, so both its
        // results and those of finish have to be collected.
        if (auto f = builder.add("/p" + std::to_string(i) + ".html", "", r)) made.push_back(*f);
    }
    for (search_file& f : builder.finish()) made.push_back(std::move(f));
    const read_index index(made);
    EXPECT_GT(index.keys.size(), 3u);
    // A repeated key would leave two parts claiming the same stems, and a reader would look in
    // only one of them.
    EXPECT_EQ(std::set<std::string>(index.keys.begin(), index.keys.end()).size(),
              index.keys.size());
    for (const auto& [stem, pages] : expected) EXPECT_EQ(index.postings(stem), pages) << stem;
    EXPECT_TRUE(
        index.files.at("index.js").starts_with("zbSearch.manifest({\"pages\":6,\"per_doc\":3,"));
    // Six pages at three to a file fill d0.js and d1.js exactly, so finish must not add an empty
    // d2.js.
    EXPECT_EQ(index.files.count("d0.js") + index.files.count("d1.js"), 2u);
    EXPECT_EQ(index.files.count("d2.js"), 0u);
    EXPECT_NE(index.files.at("d1.js").find("[\"/p5.html\",\"\",\"\",\"автомобиль общее\"]"),
              std::string::npos);
}

TEST(search_index_builder, keeps_the_heaviest_pages_of_a_stem_found_everywhere)
{
    search_index_builder builder;
    // Five pages more than a stem may list, so exactly five have to go. The titled pages weigh 21,
    // 20 for the title and 1 for the text, and must not be among them.
    const std::size_t pages = search_posting_limit + 5;
    const search_record plain = page_search_record("", "<p>везде</p>");
    const search_record titled = page_search_record("Везде", "<p>везде</p>");
    for (std::size_t i = 0; i < pages; ++i)
        builder.add("/p.html", "", i % 1000 == 7 ? titled : plain);
    // The page files that add returned are ignored: postings reads only the manifest and the stem
    // parts, which come from finish.
    const read_index index(builder.finish());
    const auto postings = index.postings(search_stem("везде"));
    ASSERT_EQ(postings.size(), search_posting_limit);
    for (std::size_t i = 7; i < pages; i += 1000)
        EXPECT_NE(std::find(postings.begin(), postings.end(), std::pair<unsigned, unsigned>(i, 21)),
                  postings.end())
            << i;
}

TEST(search_index_builder, keeps_the_same_heaviest_pages_of_a_stem_on_many_times_more_pages)
{
    // Far more pages than a stem lists, with weights of one byte and more
    // and many pages of each weight: the pages kept are those of the
    // heaviest weights, and the first ones among pages of the same weight.
    const search_record plain = page_search_record("", "<p>везде</p>");
    const search_record heading = page_search_record("", "<h2>Везде</h2><p>везде</p>");
    const search_record titled = page_search_record("Везде", "<p>везде</p>");
    const std::size_t pages = 2 * search_posting_limit + search_posting_limit / 2 + 3;
    search_index_builder builder;
    std::vector<std::pair<unsigned, unsigned>> all;
    for (std::size_t i = 0; i < pages; ++i) {
        // The title is tested first, so page 31, which meets both conditions, is a titled one. Of
        // every 35 pages, 5 are titled and 6 have the heading. Over two and a half times the
        // limit, those 11 in 35 fill about four fifths of the list and leave the rest to plain
        // pages.
        const search_record& r = i % 7 == 3 ? titled : i % 5 == 1 ? heading : plain;
        builder.add("/p.html", "", r);
        all.emplace_back(static_cast<unsigned>(i), r.stems.front().second);
    }
    // The expected list is worked out the slow way. The stable sort keeps pages of equal weight in
    // page order, so the resize cuts the later ones. The second sort returns to page order, the
    // order in which the index lists them.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    all.resize(search_posting_limit);
    std::sort(all.begin(), all.end());
    const read_index index(builder.finish());
    EXPECT_EQ(index.postings(search_stem("везде")), all);
    // Some pages of the lightest weight were kept, and others cut.
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](const auto& p) { return p.second == 1; }),
              all.end());
}

// A dash is no word, so there are no stems and no parts, yet the page is still counted and the
// manifest is still made for the script to load.
TEST(search_index_builder, gives_an_empty_index_for_a_site_without_words)
{
    search_index_builder builder;
    builder.add("/index.html", "", page_search_record("", "<p>—</p>"));
    const read_index index(builder.finish());
    EXPECT_EQ(index.files.at("index.js"),
              "zbSearch.manifest({\"pages\":1,\"per_doc\":8,\"shards\":[]});\n");
    EXPECT_TRUE(index.keys.empty());
}

// The files of a builder given `records` in order, by name.
std::map<std::string, std::string> built_files(const std::vector<search_record>& records,
                                               std::size_t shard_bytes, std::size_t per_doc)
{
    // Always starts from nothing, which makes it the measure for the memory below: after any
    // change, the memory must hold the same files as a fresh builder given the current records.
    search_index_builder builder(shard_bytes, per_doc);
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (auto f = builder.add("/p" + std::to_string(i) + ".html", "Меню", records[i]))
            files[f->name] = f->content;
    for (search_file& f : builder.finish()) files[f.name] = std::move(f.content);
    return files;
}

TEST(search_index_memory, makes_the_builders_files_as_pages_change_and_keeps_the_others)
{
    const std::size_t shard_bytes = 120, per_doc = 3;
    std::vector<std::string> texts = {"картинка картина карта", "картинки картинок котик",
                                      "карта каравай кот",      "connect connection cat",
                                      "к картинка кот",         "автомобиль дорога",
                                      "дорога домой",           "последняя страница"};
    std::vector<search_record> records;
    search_index_memory memory(shard_bytes, per_doc);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        records.push_back(page_search_record("Стр", "<p>" + texts[i] + "</p>"));
        memory.add({"/p" + std::to_string(i) + ".html", "Меню",
                    std::make_shared<const search_record>(records.back())});
    }
    // Keeps the shared pointers and not just the text, so that a later check can tell an untouched
    // file from one rebuilt with the same bytes.
    auto files_of = [](search_index_memory& m) {
        std::map<std::string, std::shared_ptr<const std::string>> files;
        for (auto& [name, bytes] : m.files()) files[name] = bytes;
        return files;
    };
    auto contents = [](const std::map<std::string, std::shared_ptr<const std::string>>& files) {
        std::map<std::string, std::string> out;
        for (const auto& [name, bytes] : files) out[name] = *bytes;
        return out;
    };
    auto before = files_of(memory);
    ASSERT_EQ(contents(before), built_files(records, shard_bytes, per_doc));
    // Eight pages at three to a file make three page files, and the manifest is one more, so more
    // than six files means at least three stem parts.
    ASSERT_GT(before.size(), 6u); // several parts

    // The saves build on one another. In the third, домой leaves the index with page 6, while
    // дорога stays because page 5 still has it. In the fifth, page 3 keeps its place with no
    // words, so the numbers of the pages after it do not move.
    const struct {
        std::size_t page;
        std::string text;
        const char* what;
    } saves[] = {
        {1, "картинки картинок котик", "the same words again"},
        {4, "к картинка кот кот кот", "a weight changes"},
        {6, "новое слово", "stems come and a stem goes from the index"},
        {0, "картинка картинка картинка картинка картинка картинка картинка", "a part grows"},
        {3, "", "a page loses every word"},
        {7, "последняя страница", "a page gets its words back"},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        records[save.page] = page_search_record("Стр", "<p>" + save.text + "</p>");
        // The record is a new object even when its words are the same, so the memory can only
        // learn by comparing contents that nothing changed.
        memory.replace(save.page, std::make_shared<const search_record>(records[save.page]));
        const auto after = files_of(memory);
        EXPECT_EQ(contents(after), built_files(records, shard_bytes, per_doc));
        // Page files of other pages keep their bytes object, and so do the
        // parts whose stems did not change.
        const std::string page_file = "d" + std::to_string(save.page / per_doc) + ".js";
        for (const auto& [name, bytes] : after) {
            const auto old = before.find(name);
            if (old == before.end()) continue;
            if (name.starts_with("d") && name != page_file) {
                EXPECT_EQ(old->second, bytes) << name;
            }
            // Comparing the shared pointers compares addresses. A file rebuilt to equal bytes
            // would pass the check of contents above and fail here.
            if (*old->second == *bytes) {
                EXPECT_EQ(old->second, bytes) << name;
            }
        }
        // The next save is measured against this state, not the first one, since each may replace
        // files that a later one must then keep.
        before = after;
    }
}

} // namespace
} // namespace zb
