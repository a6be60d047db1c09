// The document converter: the line loop, headings, text inclusions, block
// inclusions and their renderers. Whole documents are cases in
// tests/data/converter/documents.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZimbrelHTML_converter/low_level.h"
#include "ZimbrelHTML_converter/zbtohtml.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace zb {
namespace {

// The result points into the strings of `lines` and copies no text, so the vector passed in must
// outlive it and must not change meanwhile. A temporary vector would do only within the same full
// expression.
std::vector<std::string_view> views(const std::vector<std::string>& lines)
{
    return {lines.begin(), lines.end()};
}

// The class that the text code `code` stands for: the inverse of
// classification_code. A heading's identifier points into `code`.
line_class class_of_code(std::string_view code)
{
    // The default line_class is also the answer for an empty code and for a first character that
    // no branch below knows.
    line_class c;
    if (code.empty()) return c;
    // A heading code is "h", one digit, a space, the role and perhaps "#" with the id. "h2
    // th1#intro" gives level 2, then from index 3 the name "th1#intro", which the "#" cuts into
    // the role th1 and the id "intro". With fewer than three characters substr would throw.
    if (code[0] == 'h') {
        c.kind = line_kind::heading;
        c.level = static_cast<std::uint8_t>(code[1] - '0');
        std::string_view name = code.substr(3);
        if (std::size_t hash = name.find('#'); hash != std::string_view::npos) {
            // Kept apart from the text of the id, because a lone "#" means an id that is present
            // but empty.
            c.has_id = true;
            c.id = name.substr(hash + 1);
            name = name.substr(0, hash);
        }
        // Finds the role by comparing names, which needs the roles numbered without gaps from 0 up
        // to th0; one numbered after th0 would not be found. An unknown name leaves the default
        // role.
        for (int r = 0; r <= static_cast<int>(heading_role::th0); ++r)
            if (heading_class_name(static_cast<heading_role>(r)) == name)
                c.role = static_cast<heading_role>(r);
        return c;
    }
    if ((code[0] == '[' || code[0] == ']') && code.size() == 2) {
        c.kind = code[0] == '[' ? line_kind::block_open : line_kind::block_close;
        // The index in the string plus 1 is the block_type, so both strings must list the kinds in
        // the order of that enum, counted from 1. For "[|" the bar is at index 3, which gives 4,
        // and "]|" gives the same. The strings differ in their last character because media blocks
        // open with "[[" and close with "]]".
        const std::string_view chars = code[0] == '[' ? "=%&|/[" : "=%&|/]";
        c.block = static_cast<block_type>(chars.find(code[1]) + 1);
        return c;
    }
    // These codes are told by their first character alone; headings and two-character block codes
    // have returned before this point.
    constexpr std::pair<char, line_kind> simple[] = {
        {'x', line_kind::dropped},    {'p', line_kind::paragraph}, {'-', line_kind::list_item},
        {'_', line_kind::rule},       {'~', line_kind::link},      {'*', line_kind::note},
        {'c', line_kind::author},     {'g', line_kind::genre},     {'(', line_kind::text_open},
        {')', line_kind::text_close}, {'=', line_kind::block_body}};
    for (const auto& [ch, kind] : simple)
        if (code[0] == ch) c.kind = kind;
    return c;
}

// The loop tests below take their classes from class_of_code, so a slip in it would make them
// check the wrong thing. The round trip covers the heading, bracket and single-character branches,
// with an id present, absent and empty.
TEST(class_of_code, is_the_inverse_of_classification_code)
{
    for (std::string_view code : {"x",       "h1 title", "h2 th1#intro",
                                  "h4 th3#", "h0 th0",   "p",
                                  "-",       "_",        "~",
                                  "*",       "c",        "g",
                                  "(",       ")",        "[=",
                                  "[%",      "[&",       "[|",
                                  "[/",      "[[",       "]=",
                                  "]%",      "]&",       "]|",
                                  "]/",      "]]",       "="})
        EXPECT_EQ(classification_code(class_of_code(code)), code);
}

// --- the line loop, with the classification codes given ------------------------------

struct loop_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows; // line as read, its code
    std::string fragment;
    // The expected echo of link lines. It is empty by default, so cases without links need not
    // give it, yet the loop still checks that nothing was echoed.
    std::string console = "";
};

struct loop_result {
    std::string fragment;
    std::string console;
};

// Runs the line loop with codes given by hand, so classify_lines has no part in the result. Taking
// each row by reference matters: a heading's id is a view into the code string in c.rows, which
// outlives the call to convert_to_html, while a copied row would be gone after its turn of the
// loop.
loop_result run_loop(const loop_case& c)
{
    std::vector<std::string> lines;
    std::vector<line_class> classes;
    for (const auto& [line, code] : c.rows) {
        lines.push_back(line);
        classes.push_back(class_of_code(code));
    }
    // Taken once `lines` is full, because a growing vector moves its strings, and a short string
    // carries its characters with it.
    auto line_views = views(lines);
    loop_result r;
    convert_to_html(line_views, classes, r.fragment, r.console);
    return r;
}

void check_loop_cases(const std::vector<loop_case>& cases)
{
    for (const loop_case& c : cases) {
        SCOPED_TRACE(c.name);
        loop_result r = run_loop(c);
        EXPECT_EQ(r.fragment, c.fragment);
        EXPECT_EQ(r.console, c.console);
    }
}

// Cases whose lines need no inline markup: headings, title block lines,
// rules, and blocks.
TEST(convert_to_html, lines_rendered_by_their_codes)
{
    // The code decides, not the text: "=]" with the code "c" closes nothing, and the block goes on
    // collecting. A closing code of another kind does end it, so "]&" closes what "[=" opened,
    // while the opener picks the renderer; that is why "[& tail" comes out escaped inside the pre
    // element. A block is written at its closer, so one still open at the last line leaves no
    // HTML.
    check_loop_cases({
        {"heading with id",
         {{"Start\n", "h2 th1#intro"}},
         "<h2 class=\"th1\" id=\"intro\">Start</h2>\n"},
        {"title heading", {{"The Story\n", "h1 title"}}, "<h1 class=\"title\">The Story</h1>\n"},
        {"lone # gives an empty id",
         {{"Start\n", "h2 th1#"}},
         "<h2 class=\"th1\" id=\"\">Start</h2>\n"},
        {"tags h0 and h9 as they are, trailing white space dropped",
         {{"Zero \t\n", "h0 th0"}, {"Nine\xC2\xA0\n", "h9 th6"}},
         "<h0 class=\"th0\">Zero</h0>\n"
         "<h9 class=\"th6\" role=\"heading\" aria-level=\"9\">Nine</h9>\n"},
        {"levels 7 to 9 say they are headings of their level, h6 needs not",
         {{"Six\n", "h6 th3"}, {"Seven\n", "h7 th4#s"}, {"Eight\n", "h8 th5"}},
         "<h6 class=\"th3\">Six</h6>\n"
         "<h7 class=\"th4\" id=\"s\" role=\"heading\" aria-level=\"7\">Seven</h7>\n"
         "<h8 class=\"th5\" role=\"heading\" aria-level=\"8\">Eight</h8>\n"},
        {"headings, author and genre are written unchanged",
         {{"A & <B>  \n", "c"}, {"**C** & D\n", "g"}, {"<i>x</i>\n", "h3 chapter"}},
         "<p class=\"author\">A & <B></p>\n<p class=\"genre\">**C** & D</p>\n"
         "<h3 class=\"chapter\"><i>x</i></h3>\n"},
        {"dropped lines and rules", {{"\n", "x"}, {"===\n", "x"}, {"___\n", "_"}}, "<hr>\n"},
        {"a block is collected and rendered at its closer",
         {{"Head\n", "h2 th1"},
          {"[=> #out Output\n", "[="},
          {"a < b\n", "="},
          {"=] Printed\n", "]="},
          {"___\n", "_"}},
         "<h2 class=\"th1\">Head</h2>\n<figure class=\"inclusion pre result\" id=\"#out\">\n"
         "\t<figcaption>Output</figcaption>\n\t<pre class=\"incl-body\">a &lt; b</pre>\n"
         "\t<description>Printed</description>\n</figure>\n<hr>\n"},
        {"a block never closed swallows the rest",
         {{"Head\n", "h2 th1"}, {"[& #x\n", "[&"}, {"code\n", "="}, {"___\n", "="}, {"\n", "="}},
         "<h2 class=\"th1\">Head</h2>\n"},
        {"a closer taken as author line does not end its block",
         {{"[=\n", "[="},
          {"code\n", "="},
          {"=]\n", "c"},
          {"***\n", "x"},
          {"Title\n", "h1 title"},
          {"\n", "x"},
          {"===\n", "x"},
          {"Head\n", "h4 th1"}},
         ""},
        {"...and runs on to a later closer, rendered by the first block's renderer",
         {{"[=\n", "[="},
          {"code\n", "="},
          {"=]\n", "c"},
          {"***\n", "x"},
          {"Title\n", "h1 title"},
          {"\n", "x"},
          {"[& tail\n", "[&"},
          {"x\n", "="},
          {"&] done\n", "]&"},
          {"___\n", "_"}},
         "<figure class=\"inclusion pre\">\n"
         "\t<pre class=\"incl-body\">code\n=]\n***\nTitle\n\n[&amp; tail\nx</pre>\n"
         "\t<description>done</description>\n</figure>\n<hr>\n"},
        {"text inclusion opening has no line end; closing line's text is ignored",
         {{"[(! #tip Remember\n", "("}, {"Inside\n", "h2 th1"}, {")] trailing words\n", ")"}},
         "<figure class=\"inclusion text advise\" "
         "id=\"tip\">\n\t<figcaption>Remember</figcaption>\n"
         "\t<text class=\"incl-body\"><h2 class=\"th1\">Inside</h2>\n\t\t</text>\n</figure>\n"},
        {"a text inclusion closer taken as author line",
         {{"[(\n", "("}, {")]\n", "c"}, {"***\n", "x"}, {"T\n", "h1 title"}},
         "<figure class=\"inclusion text norm\">\n\t<text class=\"incl-body\">"
         "<p class=\"author\">)]</p>\n<h1 class=\"title\">T</h1>\n"},
        {"table block",
         {{"[| T\n", "[|"}, {"a | b\n", "="}, {"|]\n", "]|"}},
         "<figure class=\"inclusion table\">\n\t<figcaption>T</figcaption>\n"
         "\t<table class=\"incl-body\">\n\t\t<tbody>\n\t\t\t<tr><td>a</td><td>b</td></tr>\n"
         "\t\t</tbody>\n\t</table>\n</figure>\n"},
    });
}

// Cases that go through the inline markup as well: paragraphs, lists, notes,
// links, and the inclusion depth.
TEST(convert_to_html, groups_and_paragraphs)
{
    // A paragraph is held until the next line is seen, since link lines after it fill its ~[...]~
    // marks in order: the first mark gets my_page.html, the second ../about.html. A blank line
    // lets the paragraph go, and link lines after that write an empty one. The class is text at
    // inclusion depth 0 and incl at other depths, so a stray ")]", which makes the depth -1, gives
    // incl too.
    check_loop_cases({
        {"list items split by a blank line form two lists",
         {{" - a\n", "-"}, {"\n", "x"}, {" - b\n", "-"}, {" - c\n", "-"}},
         "<ul>\n   <li>a</li>\n</ul>\n<ul>\n   <li>b</li>\n   <li>c</li>\n</ul>\n"},
        {"list item text gets selections and comments; a hidden remark leaves its space",
         {{" - **a** //? check  \n", "-"}, {" - a /// hidden\n", "-"}},
         "<ul>\n   <li><strong>a</strong> <span class=\"comment issue\">check</span></li>\n"
         "   <li>a </li>\n</ul>\n"},
        {"paragraph followed by link lines",
         {{"See ~[the page]~ and ~[this]~.\n", "p"},
          {"|~> My Page.text (Read it)\n", "~"},
          {"|~ ../about.html\n", "~"}},
         "<p class=\"text\">See <a href=\"my_page.html\" title=\"Read it\">the page</a> and "
         "<a href=\"../about.html\">this</a>.</p>\n",
         "|~> My Page.text (Read it)\n\nMy Page.text\n|~ ../about.html\n\n../about.html\n"},
        {"a blank line between paragraph and link lines",
         {{"See ~[the page]~ now.\n", "p"}, {"\n", "x"}, {"|~ x.html\n", "~"}},
         "<p class=\"text\">See ~[the page]~ now.</p>\n<p class=\"text\"></p>\n",
         "|~ x.html\n\nx.html\n"},
        {"the held paragraph is used once",
         {{"~[a]~\n", "p"}, {"|~ one\n", "~"}, {"\n", "x"}, {"|~ two\n", "~"}},
         "<p class=\"text\"><a href=\"one\">a</a></p>\n<p class=\"text\"></p>\n",
         "|~ one\n\none\n|~ two\n\ntwo\n"},
        {"note groups end at a different code",
         {{"|*1 One\n", "*"}, {"|*2 Two\n", "*"}, {"\n", "x"}, {"|* Three\n", "*"}},
         "<div class=\"footnotes\">\n<hr>\n"
         "\t<p id=\"text-ftn-1\"><a href=\"#ftn-1\"><sup>1</sup></a> <span>One</span></p>\n"
         "\t<p id=\"text-ftn-2\"><a href=\"#ftn-2\"><sup>2</sup></a> <span>Two</span></p>\n"
         "</div>\n<div class=\"footnotes\">\n<hr>\n"
         "\t<p id=\"text-ftn-*\"><a href=\"#ftn-*\"><sup>*</sup></a> <span>Three</span></p>\n"
         "</div>\n"},
        {"paragraphs inside a text inclusion get the class incl",
         {{"[(\n", "("}, {"Hello\n", "p"}, {")]\n", ")"}, {"After\n", "p"}},
         "<figure class=\"inclusion text norm\">\n\t<text class=\"incl-body\">"
         "<p class=\"incl\">Hello</p>\n\t\t</text>\n</figure>\n<p class=\"text\">After</p>\n"},
        {"a closer without opener leaves the depth below 0",
         {{")]\n", ")"}, {"Text\n", "p"}, {"~[a]~\n", "p"}, {"|~ b\n", "~"}},
         "\t\t</text>\n</figure>\n<p class=\"incl\">Text</p>\n<p class=\"incl\"><a "
         "href=\"b\">a</a></p>\n",
         "|~ b\n\nb\n"},
        {"the depth stays raised when the closer became the author line",
         {{"[(\n", "("}, {")]\n", "c"}, {"***\n", "x"}, {"T\n", "h1 title"}, {"Para\n", "p"}},
         "<figure class=\"inclusion text norm\">\n\t<text class=\"incl-body\">"
         "<p class=\"author\">)]</p>\n<h1 class=\"title\">T</h1>\n<p class=\"incl\">Para</p>\n"},
    });
}

// --- text inclusions -----------------------------------------------------------------------

TEST(include_text_markup, opening_and_closing_lines)
{
    // The characters after "[(" choose the class: "!", "!!" and "!!!" give advise, warning and
    // danger, none gives norm, and a word such as warn stands for itself. The id loses its "#".
    // Opener and id are removed wherever they occur in the line, so "#a" also cuts "#ab" down to
    // "b", and a second "[(!!!" does not reach the caption.
    struct {
        const char* line;
        // Picks which half of the figure is written; in the closing half the text of the line
        // plays no part.
        bool open;
        const char* html;
    } cases[] = {
        {"[(! #tip Remember\n", true,
         "<figure class=\"inclusion text advise\" "
         "id=\"tip\">\n\t<figcaption>Remember</figcaption>\n"
         "\t<text class=\"incl-body\">"},
        {"[(\n", true, "<figure class=\"inclusion text norm\">\n\t<text class=\"incl-body\">"},
        // every occurrence of the id leaves the caption
        {"[(! #a Note #ab\n", true,
         "<figure class=\"inclusion text advise\" id=\"a\">\n\t<figcaption>Note b</figcaption>\n"
         "\t<text class=\"incl-body\">"},
        {"[(warn #\n", true,
         "<figure class=\"inclusion text warn\" id=\"\">\n\t<text class=\"incl-body\">"},
        {"[(\" Said & <done>  \n", true,
         "<figure class=\"inclusion text quote\">\n\t<figcaption>Said & <done></figcaption>\n"
         "\t<text class=\"incl-body\">"},
        {"[(!!! [(!!! x\n", true,
         "<figure class=\"inclusion text danger\">\n\t<figcaption>x</figcaption>\n"
         "\t<text class=\"incl-body\">"},
        {"[(?? #q1\n", true,
         "<figure class=\"inclusion text issue\" id=\"q1\">\n\t<text class=\"incl-body\">"},
        {"[(?\n", true, "<figure class=\"inclusion text question\">\n\t<text class=\"incl-body\">"},
        {"[(i\n", true, "<figure class=\"inclusion text note\">\n\t<text class=\"incl-body\">"},
        {"[(!!\n", true, "<figure class=\"inclusion text warning\">\n\t<text class=\"incl-body\">"},
        {"[(>\n", true, "<figure class=\"inclusion text result\">\n\t<text class=\"incl-body\">"},
        {")] anything\n", false, "\t\t</text>\n</figure>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(incl_text_markup(c.line, c.open), c.html);
    }
}

// --- block inclusions -------------------------------------------------------------------------

TEST(include_markup, blocks_by_kind)
{
    // The kinds differ mainly in how they treat the body. Pre escapes it and code does not; both
    // drop blank lines at the end, so "  a < b" keeps its indentation and loses the two lines
    // after it. A formula keeps its body untouched, and a comment escapes it but keeps the blank
    // lines. The id keeps its "#", unlike in text inclusions.
    struct {
        const char* name;
        std::vector<std::string> block;
        // Empty for a block that leaves nothing in the document, as a comment without a class does
        // even when it has a name and a description.
        std::string html;
    } cases[] = {
        {"preformatted: escaped, trailing white space and blank lines dropped",
         {"[=> #out Output\n", "  a < b\n", "\n", "  \n", "=] Printed by the tool  \n"},
         "<figure class=\"inclusion pre result\" id=\"#out\">\n\t<figcaption>Output</figcaption>\n"
         "\t<pre class=\"incl-body\">  a &lt; b</pre>\n\t<description>Printed by the "
         "tool</description>\n"
         "</figure>\n"},
        {"code: unescaped",
         {"[&!!! #c1\n", "if (a < b && c) {\n", "}\n", "\n", "&]\n"},
         "<figure class=\"inclusion code danger\" id=\"#c1\">\n"
         "\t<code class=\"incl-body\">if (a < b && c) {\n}</code>\n</figure>\n"},
        {"class not in the table is used as written",
         {"[&cpp\n", "x\n", "&]\n"},
         "<figure class=\"inclusion code cpp\">\n\t<code "
         "class=\"incl-body\">x</code>\n</figure>\n"},
        {"names and descriptions are not escaped",
         {"[& a & <b>\n", "x\n", "&] d & e\n"},
         "<figure class=\"inclusion code\">\n\t<figcaption>a & <b></figcaption>\n"
         "\t<code class=\"incl-body\">x</code>\n\t<description>d & e</description>\n</figure>\n"},
        {"formula as math",
         {"[%math #f1 Pythagoras\n", "a^2 + b^2 = c^2\n", "%] Famous\n"},
         "<figure class=\"inclusion formula math\" "
         "id=\"#f1\">\n\t<figcaption>Pythagoras</figcaption>\n"
         "\t<math class=\"incl-body math\">a^2 + b^2 = c^2\n\t\t</math>\n"
         "\t<description>\t<div class=\"descript\">Famous</div>\n</description>\n</figure>\n"},
        {"formula: abbreviated class, nothing removed, empty description still wrapped",
         {"[%x\n", "y < 1  \n", "\n", "%]\n"},
         "<figure class=\"inclusion formula xx\">\n\t<div class=\"incl-body xx\">y < 1  "
         "\n\n\t\t</div>\n"
         "\t<description>\t<div class=\"descript\"></div>\n</description>\n</figure>\n"},
        {"comment without class vanishes", {"[/ Hidden\n", "secret\n", "/] note\n"}, ""},
        {"comment with class",
         {"[/? Why\n", "a < b\n", "\n", "/] later\n"},
         "<figure class=\"inclusion comment issue\">\n\t<figcaption>Why</figcaption>\n"
         "\t<div class=\"incl-body\">a &lt; b\n\n\t\t</div>\n\t<description>later</description>\n"
         "</figure>\n"},
        {"comment to do",
         {"[/!\n", "x\n", "/]\n"},
         "<figure class=\"inclusion comment todo\">\n\t<div "
         "class=\"incl-body\">x\n\t\t</div>\n</figure>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The views point into the strings of the case, which outlive the call.
        EXPECT_EQ(incl_markup(views(c.block)), c.html);
    }
}

// The first body line gives the file and the alternative text. The file name ends at the last "(",
// and the alternative text is the last complete pair of parentheses: "a.png (x) b (" gives the
// file "a.png (x) b", written as "a.png_(x)_b", and the text "x". Further body lines are ignored,
// and without a body line there is no output.
TEST(include_markup, media_blocks)
{
    // The word after "[[" is the element, img when missing. It is written in the case given but
    // matched without regard to case, so "VIDEO" still gets controls. A name or description brings
    // the figure and its caption; a bare element carries the class inclusion instead. An id alone
    // brings no frame and does not appear, as "#m1" shows.
    struct {
        std::vector<std::string> block;
        std::string html;
    } cases[] = {
        {{"[[\n", "Cat Photo.JPG (A cat)\n", "]]\n"},
         "<img class=\"inclusion\" src=\"cat_photo.jpg\" alt=\"A cat\"/>\n"},
        {{"[[ My cat\n", "Cat Photo.JPG (A cat)\n", "]] Caption here\n"},
         "<figure class=\"media\">\n\t<img src=\"cat_photo.jpg\" alt=\"A cat\" loading=\"lazy\"/>\n"
         "\t<figcaption>\n\t\tMy cat\n\t\t<small>Caption "
         "here</small>\n\t</figcaption>\n</figure>\n"},
        {{"[[img\n", "Кот.png\n", "]] Подпись\n"},
         "<figure class=\"media\">\n\t<img src=\"kot.png\" alt=\"\" loading=\"lazy\"/>\n"
         "\t<figcaption>\n\t\t<small>Подпись</small>\n\t</figcaption>\n</figure>\n"},
        {{"[[video #m1\n", "Clip One.MP4\n", "]]\n"},
         "<video class=\"inclusion\" src=\"clip_one.mp4\" controls></video>\n"},
        {{"[[audio Tune\n", "Song.mp3 (tune)\n", "]]\n"},
         "<figure class=\"media\">\n"
         "\t<audio src=\"song.mp3\" alt=\"tune\" aria-label=\"tune\" loading=\"lazy\" "
         "controls></audio>\n"
         "\t<figcaption>\n\t\tTune\n\t</figcaption>\n</figure>\n"},
        {{"[[Audio\n", "a.ogg\n", "]]\n"},
         "<Audio class=\"inclusion\" src=\"a.ogg\" controls></Audio>\n"},
        {{"[[VIDEO Clip\n", "a.webm\n", "]] Two seconds\n"},
         "<figure class=\"media\">\n"
         "\t<VIDEO src=\"a.webm\" aria-label=\"Clip\" loading=\"lazy\" controls></VIDEO>\n"
         "\t<figcaption>\n\t\tClip\n\t\t<small>Two seconds</small>\n\t</figcaption>\n</figure>\n"},
        // Other elements: void ones end with "/>", the rest with their end tag.
        {{"[[IMG\n", "a.png\n", "]]\n"}, "<IMG class=\"inclusion\" src=\"a.png\" alt=\"\"/>\n"},
        {{"[[embed\n", "a.pdf\n", "]]\n"}, "<embed class=\"inclusion\" src=\"a.pdf\"/>\n"},
        {{"[[iframe Map\n", "map.html\n", "]]\n"},
         "<figure class=\"media\">\n\t<iframe src=\"map.html\" loading=\"lazy\"></iframe>\n"
         "\t<figcaption>\n\t\tMap\n\t</figcaption>\n</figure>\n"},
        {{"[[\n", "pic.jpg ()\n", "]]\n"}, "<img class=\"inclusion\" src=\"pic.jpg\" alt=\"\"/>\n"},
        {{"[[\n", "  pic.jpg\n", "]]\n"},
         "<img class=\"inclusion\" src=\"__pic.jpg\" alt=\"\"/>\n"},
        {{"[[\n", "pic.jpg (a) (b)\n", "]]\n"},
         "<img class=\"inclusion\" src=\"pic.jpg_(a)\" alt=\"b\"/>\n"},
        {{"[[\n", "pic.jpg (open\n", "]]\n"},
         "<img class=\"inclusion\" src=\"pic.jpg\" alt=\"\"/>\n"},
        {{"[[\n", "a.png (x) b (\n", "second.png\n", "]]\n"},
         "<img class=\"inclusion\" src=\"a.png_(x)_b\" alt=\"x\"/>\n"},
        {{"[[ Name only\n", "]] and more\n"}, ""},
        // A player's accessible name: its alternative text, else its caption's
        // name, else its description; none without any text.
        {{"[[audio\n", "s.mp3 (Say \"hi\")\n", "]]\n"},
         "<audio class=\"inclusion\" src=\"s.mp3\" alt=\"Say &quot;hi&quot;\" "
         "aria-label=\"Say &quot;hi&quot;\" controls></audio>\n"},
        {{"[[video\n", "c.mp4 ()\n", "]] Only a description\n"},
         "<figure class=\"media\">\n\t<video src=\"c.mp4\" alt=\"\" aria-label=\"Only a "
         "description\" loading=\"lazy\" controls></video>\n"
         "\t<figcaption>\n\t\t<small>Only a description</small>\n\t</figcaption>\n</figure>\n"},
        {{"[[Video  A \"clip\"\n", "c.mp4\n", "]] More\n"},
         "<figure class=\"media\">\n\t<Video src=\"c.mp4\" aria-label=\"A &quot;clip&quot;\" "
         "loading=\"lazy\" controls></Video>\n"
         "\t<figcaption>\n\t\tA \"clip\"\n\t\t<small>More</small>\n\t</figcaption>\n</figure>\n"},
    };
    for (const auto& c : cases) {
        // Names the case by its file line, or by the closer where the body is empty, so a block
        // needs at least two lines.
        SCOPED_TRACE(c.block[1]);
        EXPECT_EQ(incl_markup(views(c.block)), c.html);
    }
}

// Skips incl_markup and its reading of the outer lines: the body, the class as typed, the id with
// its "#", the name and the description are passed ready. This shows that the renderer itself
// turns "!!!" into danger, and that an empty name and description leave no line in the figure.
TEST(include_markup, renderers_called_directly)
{
    block_body body{"a < b\n"};
    EXPECT_EQ(incl_pre_markup(body, "!!!", "#p", "", ""),
              "<figure class=\"inclusion pre danger\" id=\"#p\">\n"
              "\t<pre class=\"incl-body\">a &lt; b</pre>\n</figure>\n");
    // Without a class the comment gives nothing, whatever else is passed.
    EXPECT_EQ(incl_comment_markup(body, "", "#c", "Name", "Descr"), "");
    EXPECT_EQ(incl_media_markup({}, "", "", "Name", ""), "");
    // A line without bars is one cell, and without a separator line it goes into tbody. The class
    // wide is no short form, so it stays as written.
    EXPECT_EQ(incl_table_markup(body, "wide", "#t", "Name", "Descr"),
              "<figure class=\"inclusion table wide\" id=\"#t\">\n\t<figcaption>Name</figcaption>\n"
              "\t<table class=\"incl-body\">\n\t\t<tbody>\n"
              "\t\t\t<tr><td>a &lt; b</td></tr>\n\t\t</tbody>\n\t</table>\n"
              "\t<description>Descr</description>\n</figure>\n");
}

// --- whole documents: tests/data/converter/documents.txt (test_documents.cpp) ---------------

TEST(convert_to_html, writing_as_it_goes_gives_the_same_fragment)
{
    // Groups, held paragraphs, lists, text inclusions and blocks span lines:
    // handing out the HTML between any two lines must not change a byte.
    std::string source;
    // Three copies make the HTML long enough to be handed out in more than one piece even at the
    // largest chunk size, 1000, as the last expectation of the loop demands.
    for (int i = 0; i < 3; ++i)
        source += "Jane Roe\n***\nThe Story\nNovel\n\n===\nStart\n"
                  "A **bold** word and =[x<y]= here[*1].\n"
                  " - first item //? check\n - second item\n"
                  "|*1 The note.\n|*2 Another.\n"
                  "See ~[the page]~ now.\n|~> My Page.text (Read it)\n|~ x.html\n"
                  "[(! #tip Remember\nInside **it**.\n)]\n"
                  "[=> #out Output\na < b\n=] Printed\n___\n";
    std::vector<std::string_view> lines = split_lines(source);
    const std::vector<line_class> classes = classify_lines(lines);
    std::string whole_console;
    std::string whole;
    // This run has no chunk size and no receiver, so the whole fragment collects in one string,
    // the measure for the runs below.
    convert_to_html(lines, classes, whole, whole_console);
    // Different sizes put the cuts at different places among the lists, held paragraphs and
    // blocks.
    for (std::size_t chunk : {0, 1, 7, 100, 1000}) {
        SCOPED_TRACE(chunk);
        std::string written, out;
        std::size_t pieces = 0;
        std::string console;
        // The piece is only a view, so its text is copied before the receiver returns.
        convert_to_html(lines, classes, out, console, chunk, [&](std::string_view piece) {
            written.append(piece);
            ++pieces;
        });
        // What has not been handed out by the end stays in `out`, so the fragment is the pieces
        // followed by that rest.
        EXPECT_EQ(written + out, whole);
        EXPECT_EQ(console, whole_console);
        // Guards the test itself: if nothing were handed out, `out` alone would match and the
        // comparison above would say nothing about pieces.
        EXPECT_GT(pieces, 1u);
    }
}

// Converting in pieces with the checks finds what the whole conversion does,
// from the same lines: a document with findings and references of each kind.
TEST(convert_document_in_pieces, checks_as_the_whole_conversion_does)
{
    // Two ~[...]~ marks meet a single link line, note 7 is not referred to, the mark [*3] has no
    // note, and the text inclusion stays open. The page link and the image are what the document
    // refers to.
    const std::string source = "Start\n\nSee ~[one]~ and ~[two]~.\n|~> Other Page.text (Other)\n"
                               "|*7 A note nobody uses.\nText [*3] with a note missing.\n"
                               "[[\nnews/beach.png (Beach)\n]]\n[(! Never closed\n";
    const conversion_result whole = convert_document(source);
    // Two empty lists would be equal too, so the comparisons below need something in each.
    ASSERT_FALSE(whole.diagnostics.empty());
    ASSERT_FALSE(whole.references.empty());
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        std::string written;
        document_findings found;
        // An entry left over from before. With checks the list must equal that of the whole
        // conversion, so this entry has to be replaced, not added to; without checks it must still
        // be there, alone.
        found.diagnostics.push_back({});
        // Here the receiver gets the fragment up to its end, so unlike after convert_to_html there
        // is no rest to append. The echo of the links comes back as the return value, and a null
        // pointer for the findings turns the checks off.
        const std::string echo = convert_document_in_pieces(
            source, 16, [&](std::string_view piece) { written.append(piece); },
            checked ? &found : nullptr);
        EXPECT_EQ(written, whole.fragment);
        EXPECT_EQ(echo, whole.link_echo);
        if (checked) {
            EXPECT_EQ(found.diagnostics, whole.diagnostics);
            EXPECT_EQ(found.references, whole.references);
        } else {
            EXPECT_EQ(found.diagnostics.size(), 1u) << "checked without being asked";
        }
    }
}

} // namespace
} // namespace zb
