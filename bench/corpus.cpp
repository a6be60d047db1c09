/*
 * Produces repeatable test data from a seeded generator: documents in Zimbrel or Markdown syntax,
 * a whole site tree on disk, and lists of typical names. A document is a title block followed by
 * randomly drawn elements, appended to one string until it reaches a target size in bytes. The
 * site writer lays out up to three levels of folders below the root and makes a document, and at
 * times a picture, for each page. One rng is passed by reference through all of it, so the output
 * depends on the number and order of draws: a draw added, dropped or moved changes what comes
 * after it.
 */
#include "corpus.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace zb::bench {

// Adds an odd constant to the state, which therefore runs through all 2^64 values before it
// repeats, and scrambles a copy of it. The scrambled bits do not flow back into the state.
// Unsigned overflow wraps and is part of the algorithm.
std::uint64_t rng::next()
{
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    // Both an xor with a right-shifted copy and a multiplication by an odd number can be undone
    // modulo 2^64, so two different states never give the same result. A change to a shift or a
    // constant here changes the data made from a given seed.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

// Words of running text: Russian ones cover every letter of the alphabet.
constexpr std::string_view ru_words[] = {
    "город",      "река",     "дом",      "время",   "работа",  "книга",      "история", "человек",
    "вопрос",     "ответ",    "письмо",   "дорога",  "учитель", "объявление", "статья",  "земля",
    "вода",       "огонь",    "ветер",    "солнце",  "лес",     "поле",       "школа",   "музей",
    "библиотека", "праздник", "собрание", "решение", "задача",  "пример",     "глава",   "часть",
    "новость",    "событие",  "жизнь",    "память",  "семья",   "друг",       "сосед",   "мастер",
    "ученик",     "зима",     "весна",    "лето",    "осень",   "утро",       "вечер",   "ночь",
    "день",       "год",      "большой",  "новый",   "старый",  "красивый",   "тихий",   "быстрый",
    "ясный",      "ёлка",     "щука",     "съезд",   "подъезд", "яблоко",     "юность",  "цветок",
    "хлеб",       "чай",      "шум",      "жёлтый",  "эхо",     "район",      "мы",      "край",
    "и",          "в",        "на",       "с",       "по",      "за",         "от",      "до",
    "как",        "это",      "был",      "была",
};
// Capitalised, because these words open titles and paragraphs and follow a full stop inside
// running text.
constexpr std::string_view ru_starters[] = {
    "Сегодня", "Вчера", "Когда",   "Однажды", "Здесь", "Потом", "Летом",
    "Зимой",   "Автор", "Учитель", "Жители",  "Эта",   "Южный", "Царь",
};
constexpr std::string_view en_words[] = {
    "river",   "house",   "report",  "garden",  "market",  "letter", "station",
    "winter",  "summer",  "project", "module",  "engine",  "signal", "harbor",
    "library", "meeting", "budget",  "archive", "pattern", "window", "the",
};
constexpr std::string_view folder_words[] = {
    "Новости",   "Статьи",     "Объявления", "Отчёты",    "Рассказы",  "Библиотека",  "История",
    "Люди",      "Фотографии", "Школа",      "Музей",     "Праздники", "Путешествия", "Заметки",
    "Документы", "Письма",     "Жители",     "Хозяйство", "Щедрость",  "Юбилей",      "Ярмарка",
    "Цветы",     "Экскурсии",  "Съезды",     "News",      "Reports",   "Guides",      "Stories",
    "Archive",   "Projects",   "Events",     "People",    "Notes",     "Letters",
};
// The empty last entry stands for a folder name without a tail; folder_name tests for it so that
// no trailing space is added.
constexpr std::string_view folder_tails[] = {
    "района", "города",      "года",     "семьи", "края", "школы", "весны",
    "осени",  "of the year", "and more", "old",   "new",  "",
};
constexpr std::string_view person_names[] = {
    "Иван Петров", "Мария Соколова", "Анна Лебедева", "Пётр Ильич Жуков",
    "Jane Roe",    "Юлия Щербакова", "Эдуард Цой",
};
constexpr std::string_view genres[] = {
    "Рассказ", "Очерк", "Повесть", "Заметка", "Отчёт", "Essay", "Хроника",
};
// Repeated entries are weights: "===" fills three of the ten places and "---" two, so higher
// headings come up more often than the remaining five markers.
constexpr std::string_view heading_markers[] = {
    "===", "===", "===", "---", "---", "...", ",,,", ":::", ";;;", "~~~",
};
constexpr std::string_view inclusion_classes[] = {
    "", "i", "!", "!!", "!!!", "??", "?", ">", "\"", "note",
};
// These lines and the ones in pre_lines contain <, > and &, which a converter has to escape in
// HTML, and leading spaces, which it has to keep inside a preformatted block.
constexpr std::string_view code_lines[] = {
    "for (int i = 0; i < n; ++i) {",
    "    total += values[i] & mask;",
    "}",
    "if (a < b && b > c) return a;",
    "std::string name = \"<none>\";",
    "auto it = map.find(key); // lookup",
    "return x >> 2;",
};
constexpr std::string_view pre_lines[] = {
    "$ make && ./run < input.txt > output.txt",
    "  1   2   3   <- columns",
    "Итого: 42 & ещё 7",
    "a < b, c > d",
    "    отступ сохраняется",
};
constexpr std::string_view formulas[] = {
    "a^2 + b^2 = c^2",
    "E = mc^2",
    "x < y & y < z",
    "\\sum_{i=1}^{n} i = n(n+1)/2",
};
constexpr std::string_view picture_words[] = {"Фото", "Схема", "Photo", "Картинка", "Plan"};
constexpr std::string_view picture_exts[] = {".PNG", ".JPG", ".png", ".jpg"};
constexpr std::string_view text_file_names[] = {"index.text", "page.text", "страница.text", "text"};

// Quantiles of the document size at p = 0, 1/16, ..., 1: 1 KB .. 40 KB, the
// median (p = 1/2) about 5 KB.
constexpr std::size_t size_quantiles[17] = {
    1024, 1169, 1388,  1680,  2060,  2553,  3192,  4022,  5101,
    6509, 8351, 10769, 13953, 18156, 23723, 31115, 40960,
};

// The returned view points into one of the static tables, so it stays valid however long the
// caller keeps it. About one word in ten is English.
std::string_view word(rng& r)
{
    return r.chance(10) ? r.pick(en_words) : r.pick(ru_words);
}

// The count drawn from lo and hi includes the starter: with 2 and 6, a draw of 3 gives the starter
// and two more words, and a draw of 1 would give the starter alone.
std::string title_words(rng& r, std::size_t lo, std::size_t hi)
{
    std::string s(r.pick(ru_starters));
    for (std::size_t i = 1, n = r.between(lo, hi); i < n; ++i) s.append(" ").append(word(r));
    return s;
}

// A word or short phrase with inline markup, escapable characters included.
void append_decorated(std::string& out, rng& r)
{
    // Drawn before the switch even though some cases, such as "R&D", ignore it. The Markdown twin
    // does the same, which keeps the draws of the two functions equal case by case.
    auto w = word(r);
    // Cases 0 to 16 are listed, so the default takes just the value 17 and each form has one value
    // out of eighteen. A new form needs a larger bound here and a matching case in the Markdown
    // twin.
    switch (r.below(18)) {
    case 0:
        out.append("``").append(w).append("``");
        break;
    case 1:
        out.append("**").append(w).append(" ").append(word(r)).append("**");
        break;
    case 2:
        out.append("*-").append(w).append("-*");
        break;
    case 3:
        out.append(w).append("^^2^^");
        break;
    case 4:
        out.append("H__2__O");
        break;
    case 5:
        out.append(".-").append(w).append("-.");
        break;
    case 6:
        out.append("!-").append(w).append("-!");
        break;
    case 7:
        out.append("++").append(w).append("++");
        break;
    case 8:
        out.append("~~").append(w).append("~~");
        break;
    case 9:
        out.append("=[a < b && c > d]=");
        break;
    case 10:
        out.append("&[printf(\"%d\", n & 7)]&");
        break;
    case 11:
        out.append("%[").append(r.pick(formulas)).append("]%");
        break;
    case 12:
        out.append(w).append(" < ").append(word(r));
        break;
    case 13:
        out.append("R&D");
        break;
    case 14:
        out.append("«").append(w).append("»");
        break;
    case 15:
        out.append(w).append(" -> ").append(word(r));
        break;
    case 16:
        out.append("**").append(w).append("** и ``").append(word(r)).append("``");
        break;
    default:
        out.append("(").append(w).append(", ").append(word(r)).append(")");
        break;
    }
}

// The same phrase in Markdown, from the same random draws: emphasis, strong
// emphasis and code spans (for the inline inclusions) as Markdown writes
// them; what Markdown has no syntax for is plain text. No inline HTML: it
// would slow a Markdown converter down, and the comparison is to favour it.
void append_decorated_markdown(std::string& out, rng& r)
{
    // Each case must make the same draws as the case of that number in append_decorated, in the
    // same order, even where the Markdown text is plainer. Case 11, for instance, picks a formula
    // in both.
    auto w = word(r);
    switch (r.below(18)) {
    case 0:
        out.append("*").append(w).append("*");
        break;
    case 1:
        out.append("**").append(w).append(" ").append(word(r)).append("**");
        break;
    case 2:
        out.append(w);
        break;
    case 3:
        out.append(w).append("2");
        break;
    case 4:
        out.append("H2O");
        break;
    case 5:
        out.append(w);
        break;
    case 6:
        out.append(w);
        break;
    case 7:
        out.append(w);
        break;
    case 8:
        out.append(w);
        break;
    case 9:
        out.append("`a < b && c > d`");
        break;
    case 10:
        out.append("`printf(\"%d\", n & 7)`");
        break;
    case 11:
        out.append("`").append(r.pick(formulas)).append("`");
        break;
    case 12:
        out.append(w).append(" < ").append(word(r));
        break;
    case 13:
        out.append("R&D");
        break;
    case 14:
        out.append("«").append(w).append("»");
        break;
    case 15:
        out.append(w).append(" -> ").append(word(r));
        break;
    case 16:
        out.append("**").append(w).append("** и *").append(word(r)).append("*");
        break;
    default:
        out.append("(").append(w).append(", ").append(word(r)).append(")");
        break;
    }
}

// Writes one document into a string owned by the caller. Methods that write an element end it with
// a blank line, so elements can follow one another in any order. In methods with two syntaxes the
// random choices are made outside the syntax branch or identically in both branches. The loops
// stop on bytes written, though, and the two syntaxes differ in length, so whole documents from
// one seed need not match element for element.
class document_writer {
  public:
    // Keeps references to the generator, the options and the output, so all three must outlive the
    // writer. The output should start empty, since its whole size is compared with the target.
    document_writer(rng& r, const document_options& o, std::string& out)
        : r_(r), o_(o), md_(o.markdown), out_(out)
    {
    }

    // The size is tested between elements, so the last one is completed and the document ends at
    // or somewhat above the target. Even a target of 0 yields the title block.
    void write()
    {
        // The extra 4 KB leave room for the last element to run past the target without moving the
        // whole string; a longer overrun would still work, at the cost of a reallocation.
        out_.reserve(o_.target_bytes + 4096);
        title_block();
        if (o_.dense) {
            write_dense();
            return;
        }
        if (!o_.picture.empty()) picture_block();
        std::size_t element = 0;
        while (out_.size() < o_.target_bytes) {
            // Parts are tested first, so they win where both counters match: with both options on,
            // elements 0 and 60 get a part heading, 20 and 40 a chapter heading. These headings
            // come in addition to the element rolled below.
            if (o_.parts && element % 60 == 0)
                heading("^^^");
            else if (o_.chapters && element % 20 == 0)
                heading("\"\"\"");
            ++element;
            // The bounds are cumulative percentages, so an element's share is its bound minus the
            // one before: a roll of 64 falls in 58 to 65, the 8 per cent for lists. Changing one
            // share means moving the later bounds too. The Markdown rule "---" relies on the blank
            // line before it, because directly under text it would turn that text into a heading.
            auto roll = r_.below(100);
            if (roll < 12)
                heading(r_.pick(heading_markers));
            else if (roll < 42)
                plain_paragraph();
            else if (roll < 50)
                paragraph_with_notes();
            else if (roll < 58)
                paragraph_with_links();
            else if (roll < 66)
                list();
            else if (roll < 69)
                out_.append(md_ ? "---\n\n" : "___\n\n");
            else if (roll < 73)
                pre_block();
            else if (roll < 77)
                code_block();
            else if (roll < 80)
                formula_block();
            else if (roll < 83)
                comment_block();
            else if (roll < 86)
                media_block();
            else if (roll < 88)
                table_block();
            else
                text_inclusion();
        }
    }

  private:
    // Running text: paragraphs with link blocks, with notes and plain ones,
    // a list now and then, a heading every thirty elements.
    void write_dense()
    {
        // The count is tested before it is raised, so headings stand before elements 0, 30, 60 and
        // so on. Each heading is followed by a rolled element in the same pass.
        std::size_t element = 0;
        while (out_.size() < o_.target_bytes) {
            if (element++ % 30 == 0) heading(r_.pick(heading_markers));
            auto roll = r_.below(100);
            if (roll < 40)
                paragraph_with_links();
            else if (roll < 65)
                paragraph_with_notes();
            else if (roll < 92)
                plain_paragraph();
            else
                list();
        }
    }

    // The chance in percent that a word of running text carries inline markup.
    unsigned decoration_percent(unsigned usual) const { return o_.dense ? 25 : usual; }

    // The author line and the genre line are each left out about one time in five, so converters
    // also meet title blocks with just the title. The blank line at the end separates the block
    // from the first element.
    void title_block()
    {
        if (r_.chance(80)) out_.append(r_.pick(person_names)).append(md_ ? "\n\n" : "\n");
        if (md_)
            out_.append("# ").append(title_words(r_, 2, 6)).append("\n\n");
        else
            out_.append("***\n").append(title_words(r_, 2, 6)).append("\n");
        if (r_.chance(80)) out_.append(r_.pick(genres)).append("\n");
        out_.append("\n");
    }

    // One counter serves all stems, so numbers are not reused within a document: a heading and a
    // tip that follow each other could get "sec1" and "tip2".
    std::string next_id(std::string_view stem) { return std::string(stem) + std::to_string(++id_); }

    // Markdown's heading level for a Zimbrel heading marker.
    static std::string_view markdown_heading(std::string_view marker)
    {
        // Markdown has six heading levels and there are more markers than that, so two markers
        // share the second level, and ":::", ";;;" and "~~~" all fall through to the sixth.
        if (marker == "^^^") return "#";
        if (marker == "\"\"\"" || marker == "===") return "##";
        if (marker == "---") return "###";
        if (marker == "...") return "####";
        if (marker == ",,,") return "#####";
        return "######";
    }

    void heading(std::string_view marker)
    {
        if (md_) {
            // The Markdown heading shows no id, but the chance has to be drawn here as in the
            // other branch, or the title words that follow would differ. The id itself is thrown
            // away.
            if (r_.chance(25)) next_id("sec");
            out_.append(markdown_heading(marker)).append(" ");
            out_.append(title_words(r_, 1, 5)).append("\n\n");
            return;
        }
        out_.append(marker);
        if (r_.chance(25)) out_.append(" #").append(next_id("sec"));
        out_.append("\n").append(title_words(r_, 1, 5)).append("\n\n");
    }

    // A note reference of the Markdown document: a link to the note.
    std::string markdown_note_reference(std::string_view ref)
    {
        std::string label;
        for (char c : ref) {
            // The star is dropped only when the reference holds something besides stars: "*3"
            // becomes the label 3, while "**" keeps both stars, each escaped with a backslash so
            // that Markdown does not read them as emphasis.
            if (c == '*' && ref.size() > 1 && ref.find_first_not_of('*') != std::string_view::npos)
                continue; // "*3" is note 3
            if (c == '*') label.append("\\");
            label.push_back(c);
        }
        // The target is numbered by its own counter rather than by the label, so repeated "*"
        // references still get different link targets.
        return "[" + label + "](#fn-" + std::to_string(++md_note_) + ")";
    }

    // One line of running text of about `bytes` bytes, with `spans` link
    // spans and the given note references.
    void paragraph_line(std::size_t bytes, int spans, const std::vector<std::string>& refs,
                        bool comment)
    {
        // The prefix is empty except inside a Markdown block quote. It is written before the start
        // position is taken, so it does not count towards the length of the line.
        out_.append(prefix_);
        std::size_t start = out_.size();
        out_.append(r_.pick(ru_starters));
        std::size_t next_ref = 0;
        // Length alone does not end the line: it goes on until all link spans and note references
        // are placed as well, so a short target can be overrun. Sizes are UTF-8 bytes, in which a
        // Cyrillic letter takes two: "город" counts as 10.
        while (out_.size() - start < bytes || spans > 0 || next_ref < refs.size()) {
            out_.append(" ");
            if (spans > 0 && r_.chance(10)) {
                // Both words are drawn before the branch, so the link text is the same in either
                // syntax. The Markdown form refers by label to a definition that
                // paragraph_with_links writes after the paragraph.
                auto w1 = word(r_);
                auto w2 = word(r_);
                if (md_)
                    out_.append("[")
                        .append(w1)
                        .append(" ")
                        .append(w2)
                        .append("][l")
                        .append(std::to_string(++md_link_))
                        .append("]");
                else
                    out_.append("~[").append(w1).append(" ").append(w2).append("]~");
                --spans;
            } else if (r_.chance(decoration_percent(12))) {
                if (md_)
                    append_decorated_markdown(out_, r_);
                else
                    append_decorated(out_, r_);
            } else {
                out_.append(word(r_));
            }
            // At most one reference is placed per word, and it is attached without a space, as a
            // footnote mark is. References appear in the order in which the caller listed them.
            if (next_ref < refs.size() && r_.chance(15)) {
                if (md_)
                    out_.append(markdown_note_reference(refs[next_ref++]));
                else
                    out_.append("[").append(refs[next_ref++]).append("]");
            }
            if (r_.chance(8)) out_.append(". ").append(r_.pick(ru_starters));
        }
        out_.append(".");
        if (comment) line_comment(r_.below(3));
        out_.append("\n");
    }

    // A comment at the end of a line: 0 an issue, 1 a to-do, 2 hidden.
    void line_comment(std::uint64_t kind)
    {
        // Drawn before the kind is looked at, so a hidden comment that Markdown leaves out uses up
        // the same draws as one that is shown.
        auto w1 = word(r_);
        auto w2 = word(r_);
        if (md_) { // shown as emphasis, a hidden one left out
            if (kind != 2) out_.append(" *").append(w1).append(" ").append(w2).append("*");
            return;
        }
        out_.append(kind == 0 ? " //? " : kind == 1 ? " //! " : " /// ");
        out_.append(w1).append(" ").append(w2);
    }

    std::size_t paragraph_bytes() { return r_.between(120, 900); }

    void plain_paragraph()
    {
        paragraph_line(paragraph_bytes(), 0, {}, r_.chance(10));
        out_.append("\n");
    }

    void paragraph_with_notes()
    {
        // The two lists are filled in step: entry i of the markers is the note for reference i.
        // The paragraph takes the references, then the notes follow as lines of their own.
        std::vector<std::string> refs;
        std::vector<std::string> markers;
        for (std::size_t i = 0, n = r_.between(1, 3); i < n; ++i) {
            switch (r_.below(10)) {
            case 0:
                refs.push_back("*");
                markers.push_back("|*");
                break;
            case 1:
                refs.push_back("**");
                markers.push_back("|**");
                break;
            default: {
                // Numbered notes count through the whole document, so the third one gives the
                // reference "*3" and the marker "|*3". Star notes do not advance the counter.
                auto k = std::to_string(++note_);
                refs.push_back("*" + k);
                markers.push_back("|*" + k);
            }
            }
        }
        paragraph_line(paragraph_bytes(), 0, refs, false);
        out_.append("\n");
        for (const auto& m : markers) {
            if (md_)
                out_.append("- ").append(title_words(r_, 3, 12)).append(".\n");
            else
                out_.append(m).append(" ").append(title_words(r_, 3, 12)).append(".\n");
        }
        out_.append("\n");
    }

    void paragraph_with_links()
    {
        int spans = static_cast<int>(r_.between(1, o_.dense ? 5 : 3));
        // Taken before paragraph_line raises the counter. With 4 labels used so far and two spans,
        // the text refers to l5 and l6, and the definitions below start at 5 again.
        std::size_t first_label = md_link_ + 1;
        paragraph_line(paragraph_bytes(), spans, {}, false);
        if (md_) out_.append("\n"); // link reference definitions after the paragraph
        int lines = spans + (r_.chance(10) ? 1 : 0);
        for (int i = 0; i < lines; ++i) {
            if (md_) out_.append("[l").append(std::to_string(first_label + i)).append("]: ");
            // Four kinds of target: a text file named by folder and word, an external page, a path
            // of two folders, and a relative address. The angle brackets in the Markdown forms are
            // needed because a bare link destination cannot contain spaces.
            switch (r_.below(4)) {
            case 0: {
                auto f = r_.pick(folder_words);
                auto w = r_.pick(ru_words);
                if (md_)
                    out_.append("<").append(f).append(" ").append(w).append(
                        ".html> \"Прочитать дальше\"\n");
                else
                    out_.append("|~> ").append(f).append(" ").append(w).append(
                        ".text (Прочитать дальше)\n");
                break;
            }
            case 1:
                out_.append(md_ ? "https://example.org/docs/page"
                                : "|~ https://example.org/docs/page")
                    .append(std::to_string(r_.below(1000)))
                    .append(md_ ? ".html \"External page\"\n" : ".html (External page)\n");
                break;
            case 2: {
                auto f1 = r_.pick(folder_words);
                auto f2 = r_.pick(folder_words);
                out_.append(md_ ? "<" : "|~>> ").append(f1).append("/").append(f2);
                out_.append(md_ ? ".html>\n" : ".text\n");
                break;
            }
            default:
                out_.append(md_ ? "../about.html\n" : "|~ ../about.html ()\n");
                break;
            }
        }
        out_.append("\n");
    }

    void list()
    {
        for (std::size_t i = 0, n = r_.between(2, 7); i < n; ++i) {
            // Every item starts with a plain word, so inline markup never directly follows the
            // list marker, where it could be read as part of it.
            out_.append(prefix_).append(md_ ? "- " : " - ").append(word(r_));
            for (std::size_t j = 0, m = r_.between(2, 10); j < m; ++j) {
                out_.append(" ");
                if (r_.chance(decoration_percent(15))) {
                    if (md_)
                        append_decorated_markdown(out_, r_);
                    else
                        append_decorated(out_, r_);
                } else {
                    out_.append(word(r_));
                }
            }
            if (r_.chance(10)) {
                auto w = word(r_);
                if (md_)
                    out_.append(" *").append(w).append("*");
                else
                    out_.append(" //? ").append(w);
            }
            out_.append("\n");
        }
        out_.append(md_ ? "" : "\n");
        // Inside a block quote the separating line must carry ">" too, since a bare empty line
        // would end the quote. Elsewhere the prefix is empty and a plain blank line does.
        if (md_) out_.append(prefix_.empty() ? "\n" : ">\n");
    }

    // Takes the table by reference to keep its length for the pick. The same line can come up more
    // than once, and a lower bound of 0 allows no lines at all.
    template <std::size_t N>
    void body_lines(const std::string_view (&lines)[N], std::size_t lo, std::size_t hi)
    {
        for (std::size_t i = 0, n = r_.between(lo, hi); i < n; ++i)
            out_.append(r_.pick(lines)).append("\n");
    }

    // The caption of a block in the Markdown document: a paragraph of its own.
    void markdown_caption(std::string_view text)
    {
        if (!text.empty()) out_.append("*").append(text).append("*\n\n");
    }

    void pre_block()
    {
        // The result flag and the id show only in the Zimbrel form, but both are drawn before the
        // branch, so the later choices stay the same for Markdown.
        bool result = r_.chance(50);
        std::string id = r_.chance(50) ? next_id("out") : std::string();
        bool named = r_.chance(60);
        if (md_) {
            markdown_caption(named ? "Вывод программы" : "");
            out_.append("```\n");
        } else {
            out_.append(result ? "[=>" : "[=");
            if (!id.empty()) out_.append(" #").append(id);
            if (named) out_.append(" Вывод программы");
            out_.append("\n");
        }
        body_lines(pre_lines, 1, 6);
        if (r_.chance(20)) {
            // About one block in five holds a nested block. A second fence would close the
            // Markdown block early, so indented brackets stand in for it there.
            out_.append(md_ ? "    [\n" : "[=\n");
            body_lines(pre_lines, 1, 3);
            out_.append(md_ ? "    ]\n" : "=]\n");
            body_lines(pre_lines, 0, 2);
        }
        bool described = r_.chance(50);
        if (md_) {
            out_.append("```\n\n");
            markdown_caption(described ? "Напечатано программой" : "");
        } else {
            out_.append(described ? "=] Напечатано программой\n\n" : "=]\n\n");
        }
    }

    void code_block()
    {
        // The language, the id and the description are drawn for both syntaxes. Markdown keeps the
        // language on its fence and shows the description as a paragraph after the block, with no
        // place for the id.
        bool cpp = r_.chance(70);
        std::string id = r_.chance(50) ? next_id("code") : std::string();
        if (md_) {
            markdown_caption("Пример кода");
            out_.append(cpp ? "```cpp\n" : "```\n");
        } else {
            out_.append(cpp ? "[&cpp" : "[&");
            if (!id.empty()) out_.append(" #").append(id);
            out_.append(" Пример кода\n");
        }
        body_lines(code_lines, 2, 10);
        bool described = r_.chance(50);
        if (md_) {
            out_.append("```\n\n");
            markdown_caption(described ? "Фрагмент программы" : "");
        } else {
            out_.append(described ? "&] Фрагмент программы\n\n" : "&]\n\n");
        }
    }

    void formula_block()
    {
        bool math = r_.chance(70);
        // Unlike the other blocks, a formula always gets an id, so no chance is drawn for it.
        std::string id = next_id("f");
        if (md_) {
            markdown_caption("Теорема");
            out_.append(math ? "```math\n" : "```\n");
        } else {
            out_.append(math ? "[%math" : "[%");
            out_.append(" #").append(id).append(" Теорема\n");
        }
        body_lines(formulas, 1, 3);
        bool described = r_.chance(50);
        if (md_) {
            out_.append("```\n\n");
            markdown_caption(described ? "Известная формула" : "");
        } else {
            out_.append(described ? "%] Известная формула\n\n" : "%]\n\n");
        }
    }

    void comment_block()
    {
        switch (r_.below(3)) {
        case 0:
            out_.append(md_ ? "<!--\n" : "[/?\n");
            break;
        case 1:
            out_.append(md_ ? "<!-- Сделать\n" : "[/! Сделать\n");
            break;
        default:
            out_.append(md_ ? "<!--\n" : "[/\n");
            break;
        }
        // The body mixes in "<" and "&", so a converter must handle special characters inside
        // comments too. The words contain no hyphens, so no line can close the Markdown comment
        // early.
        for (std::size_t i = 0, n = r_.between(1, 3); i < n; ++i) {
            out_.append(word(r_))
                .append(" < ")
                .append(word(r_))
                .append(" & ")
                .append(title_words(r_, 2, 8))
                .append("\n");
        }
        out_.append(md_ ? "-->\n\n" : "/]\n\n");
    }

    // A picture with a caption and a description.
    void captioned_picture(std::string_view address)
    {
        auto name = title_words(r_, 1, 3);
        std::string addr(address);
        // A given address, such as the page's own picture, is used as it is and takes no draws. An
        // empty one is replaced by a random path with a folder and a space in it, for example
        // "Картинки/Схема река.PNG".
        if (addr.empty())
            addr.append("Картинки/")
                .append(r_.pick(picture_words))
                .append(" ")
                .append(word(r_))
                .append(r_.pick(picture_exts));
        auto alt = word(r_);
        auto descr = title_words(r_, 2, 5);
        if (md_) {
            // The address goes in angle brackets because Markdown would otherwise end it at the
            // first space.
            out_.append("![").append(alt).append("](<").append(addr).append(">)\n");
            out_.append("*").append(name).append("*: ").append(descr).append("\n\n");
            return;
        }
        out_.append("[[ ").append(name).append("\n");
        out_.append(addr).append(" (").append(alt).append(")\n");
        out_.append("]] ").append(descr).append("\n\n");
    }

    void picture_block() { captioned_picture(o_.picture); }

    void media_block()
    {
        // One case in three each: a bare picture, a video clip, or a picture with caption and
        // description. Only addresses are written here; no media files are created for them.
        switch (r_.below(3)) {
        case 0: {
            auto pw = r_.pick(picture_words);
            auto n = std::to_string(r_.below(50));
            auto ext = r_.pick(picture_exts);
            auto alt = word(r_);
            if (md_)
                out_.append("![")
                    .append(alt)
                    .append("](<")
                    .append(pw)
                    .append(" ")
                    .append(n)
                    .append(ext)
                    .append(">)\n\n");
            else
                out_.append("[[\n")
                    .append(pw)
                    .append(" ")
                    .append(n)
                    .append(ext)
                    .append(" (")
                    .append(alt)
                    .append(")\n]]\n\n");
            break;
        }
        case 1: {
            auto id = next_id("m");
            auto n = std::to_string(r_.below(50));
            if (md_)
                out_.append("[Clip ").append(n).append("](<Clip ").append(n).append(".MP4>)\n\n");
            else
                out_.append("[[video #")
                    .append(id)
                    .append("\nClip ")
                    .append(n)
                    .append(".MP4\n]]\n\n");
            break;
        }
        default:
            captioned_picture({});
            break;
        }
    }

    void table_block()
    {
        out_.append(md_ ? "Таблица\n\n" : "[| Таблица\n");
        // The rows are identical in both syntaxes; only the frame around them changes.
        for (std::size_t i = 0, n = r_.between(2, 5); i < n; ++i)
            out_.append("| ")
                .append(word(r_))
                .append(" | ")
                .append(std::to_string(r_.below(1000)))
                .append(" |\n");
        out_.append(md_ ? "\n" : "|]\n\n");
    }

    // Markdown: a block quote, every line of it marked with ">".
    void text_inclusion()
    {
        // Class, id and name are drawn up front for both syntaxes. Markdown has no counterpart for
        // class and id, and shows the name as a bold paragraph at the top of the quote.
        auto cls = r_.pick(inclusion_classes);
        std::string id = r_.chance(50) ? next_id("tip") : std::string();
        std::string name = r_.chance(70) ? title_words(r_, 1, 3) : std::string();
        if (md_) {
            if (!name.empty()) out_.append("> **").append(name).append("**\n>\n");
            // From here on paragraph_line and list mark their lines as quoted. The prefix has to
            // be cleared before the method ends, or every later paragraph would join the quote.
            prefix_ = "> ";
        } else {
            out_.append("[(").append(cls);
            if (!id.empty()) out_.append(" #").append(id);
            if (!name.empty()) out_.append(" ").append(name);
            out_.append("\n");
        }
        for (std::size_t i = 0, n = r_.between(1, 3); i < n; ++i) {
            paragraph_line(r_.between(80, 400), 0, {}, false);
            // A marked empty line separates the paragraphs without ending the quote.
            if (md_) out_.append(">\n");
        }
        if (r_.chance(30)) list();
        prefix_.clear();
        out_.append(md_ ? "\n" : ")]\n\n");
    }

    rng& r_;
    const document_options& o_;
    const bool md_;
    std::string& out_;
    std::string prefix_; // at the start of each line of a Markdown block quote
    // Last number given to a numbered note, in either syntax.
    int note_ = 0;
    int id_ = 0;
    // Counts all note references of a Markdown document, star notes included, so it can run ahead
    // of note_.
    int md_note_ = 0;
    // Last link label used in Markdown text. It only grows, so the spans of one document have
    // labels of their own.
    std::size_t md_link_ = 0;
};

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream failed as well, so this one test covers
    // both the open and the write.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A small binary file that starts like a PNG picture.
std::string picture_bytes(rng& r)
{
    // Only the eight-byte signature is real; the rest is random data rather than PNG chunks. The
    // bytes come from the same generator as the text, so a different size range would shift the
    // names and documents made afterwards.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (std::size_t i = 0, n = r.between(512, 16384); i < n; ++i)
        bytes.push_back(static_cast<char>(r.below(256)));
    return bytes;
}

std::string folder_name(rng& r, std::size_t index)
{
    std::string name;
    switch (r.below(3)) {
    case 0:
        // Padding to two digits makes numbered folders sort in numeric order up to 99: index 7
        // gives "07-" and index 12 gives "12-".
        if (index < 10) name.push_back('0');
        name.append(std::to_string(index)).append("-");
        break;
    case 1:
        name.append("~");
        break;
    default:
        break;
    }
    name.append(r.pick(folder_words));
    if (auto tail = r.pick(folder_tails); !tail.empty()) name.append(" ").append(tail);
    // The index keeps the site names of siblings apart: words hold no digits.
    name.append(" ").append(std::to_string(index));
    return name;
}

// A folder already created, with the number of subfolders it has so far. The count is raised
// before use, so the indices of its children start at 1.
struct folder {
    std::filesystem::path path;
    std::size_t children = 0;
};

} // namespace

// The same options with the generator in the same state give the same text. The generator moves
// on, so a second call gives a different document.
std::string make_document(rng& r, const document_options& options)
{
    std::string out;
    document_writer(r, options, out).write();
    return out;
}

std::size_t document_size(rng& r)
{
    // Piecewise linear between the quantiles, in integers: same on every machine.
    std::uint64_t u = r.below(16 * 1024);
    // The draw splits into one of 16 intervals and a position within it. For 8704 that is interval
    // 8 and position 512, halfway from 5101 to 6509, which gives 5805. The highest draw, 16383,
    // still has an upper neighbour in the table and gives 40950.
    std::size_t i = u / 1024, frac = u % 1024;
    return size_quantiles[i] + (size_quantiles[i + 1] - size_quantiles[i]) * frac / 1024;
}

// Seeds its own generator, so the result depends on the arguments alone. The picture is just an
// address in the text; no file is written.
std::string large_document(std::size_t bytes, std::uint64_t seed, bool markdown)
{
    rng r(seed);
    document_options o;
    o.markdown = markdown;
    o.target_bytes = bytes;
    o.parts = true;
    o.chapters = true;
    o.picture = "Обложка книги.JPG";
    return make_document(r, o);
}

// Running text only: without code, media or other blocks, but with more link spans and more inline
// markup than a usual document.
std::string dense_document(std::size_t bytes, std::uint64_t seed, bool markdown)
{
    rng r(seed);
    document_options o;
    o.markdown = markdown;
    o.target_bytes = bytes;
    o.dense = true;
    return make_document(r, o);
}

site_stats write_site_corpus(const std::filesystem::path& dir, std::size_t pages,
                             std::uint64_t seed)
{
    namespace fs = std::filesystem;
    // A directory that already holds something is refused, since old files would mix with the new
    // site and the returned counts would no longer describe it.
    if (fs::exists(dir) && !fs::is_empty(dir))
        throw std::runtime_error(dir.string() + " exists and is not empty");
    fs::create_directories(dir);
    rng r(seed);
    site_stats stats;

    // Writes one page into an existing folder and adds it to the counts. The picture is settled
    // before the text is made, because the document shows it by name in its first block.
    auto write_page = [&](const fs::path& folder_path, bool with_picture) {
        document_options o;
        o.target_bytes = document_size(r);
        o.parts = r.chance(15);
        o.chapters = r.chance(30);
        if (with_picture) {
            o.picture = std::string(r.pick(picture_words)) + " " +
                        std::to_string(r.between(1, 99)) + std::string(r.pick(picture_exts));
            auto bytes = picture_bytes(r);
            write_file(folder_path / fs::u8path(o.picture), bytes);
            ++stats.pictures;
            stats.picture_bytes += bytes.size();
        }
        auto text = make_document(r, o);
        write_file(folder_path / fs::u8path(r.pick(text_file_names)), text);
        ++stats.pages;
        stats.text_bytes += text.size();
    };

    // With no pages asked for, the directory is left empty, without the media and draft folders.
    if (pages == 0) return stats;
    write_page(dir, false);

    // Level sizes: about the cube root of the page count at levels 1 and 2,
    // the rest at level 3, spread at random over the level 2 folders.
    std::size_t fan = 2;
    while ((fan + 1) * (fan + 1) * (fan + 1) <= pages) ++fan;
    // The root page is already written. For 1000 pages the fan is 10, since 10 cubed fits and 11
    // cubed does not: 999 are left, 10 go to level 1, 100 to level 2 and 889 to level 3. The min
    // calls keep small counts from going below zero, so 2 pages give one folder at level 1 and
    // none deeper.
    std::size_t left = pages - 1;
    std::size_t n1 = std::min(fan, left);
    left -= n1;
    std::size_t n2 = std::min(n1 * fan, left);
    left -= n2;
    std::size_t n3 = left;

    // Sized once and never grown, so the references to parents taken in the loops below stay
    // valid.
    std::vector<folder> level1(n1), level2(n2);
    std::vector<std::size_t> parent2(n2), parent3(n3);
    // Dealt out in turn, so the level 1 folders differ by at most one child. With no level 1
    // folders n2 is 0 too, and the remainder by zero is never computed.
    for (std::size_t j = 0; j < n2; ++j) parent2[j] = j % n1;
    // Level 3 gets pages only once level 2 is full, so n2 is above zero whenever this loop runs.
    // The random choice leaves some parents with many children and perhaps others with none.
    for (std::size_t j = 0; j < n3; ++j) parent3[j] = r.below(n2);

    // Creates a single directory, so the parent must already exist; that is why the levels are
    // built from the top down. About one folder in five gets a picture.
    auto make_folder = [&](const fs::path& parent, std::size_t index) {
        fs::path p = parent / fs::u8path(folder_name(r, index));
        fs::create_directory(p);
        ++stats.folders;
        write_page(p, r.chance(20));
        return p;
    };
    for (std::size_t j = 0; j < n1; ++j) level1[j].path = make_folder(dir, j + 1);
    for (std::size_t j = 0; j < n2; ++j) {
        auto& parent = level1[parent2[j]];
        level2[j].path = make_folder(parent.path, ++parent.children);
    }
    for (std::size_t j = 0; j < n3; ++j) {
        auto& parent = level2[parent3[j]];
        // The returned path is not kept, because nothing is placed below level 3.
        make_folder(parent.path, ++parent.children);
    }

    // A folder of pictures only (a site folder without a menu entry) and a
    // hidden folder of drafts, which the build skips.
    fs::path media = dir / fs::u8path("Медиа");
    // Counted as a folder and its pictures as pictures, but not as a page, so the folder count
    // does not follow from the page count alone.
    fs::create_directory(media);
    ++stats.folders;
    for (int i = 1; i <= 3; ++i) {
        auto bytes = picture_bytes(r);
        write_file(media / fs::u8path("Снимок " + std::to_string(i) + ".JPG"), bytes);
        ++stats.pictures;
        stats.picture_bytes += bytes.size();
    }
    fs::path drafts = dir / fs::u8path(".черновики");
    fs::create_directory(drafts);
    document_options o;
    // Left out of the returned counts, as it is not part of the built site.
    write_file(drafts / "draft.text", make_document(r, o));
    return stats;
}

// Mixes four shapes: folder names, picture files, picture paths with a slash, and text files.
// Names are not checked for duplicates, so the list can hold the same one twice.
std::vector<std::string> typical_names(std::size_t count, std::uint64_t seed)
{
    rng r(seed);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (r.below(4)) {
        case 0:
            // Indices on both sides of 10 bring in both the padded and the unpadded number
            // prefixes.
            names.push_back(folder_name(r, r.between(1, 40)));
            break;
        case 1:
            names.push_back(std::string(r.pick(picture_words)) + " " +
                            std::to_string(r.below(100)) + std::string(r.pick(picture_exts)));
            break;
        case 2:
            names.push_back("Картинки/" + std::string(r.pick(picture_words)) + " " +
                            std::string(word(r)) + std::string(r.pick(picture_exts)));
            break;
        default:
            names.push_back(std::string(r.pick(folder_words)) + " " + std::string(word(r)) +
                            ".text");
            break;
        }
    }
    return names;
}

} // namespace zb::bench
