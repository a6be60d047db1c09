// The document checks. One walk over the classes, with the little state the
// renderer keeps too (the open block, the open text inclusions, the paragraph
// before a group of link lines), plus the note ids and references; what needs
// the whole document (notes, open blocks) is decided at its end.
#include "ZimbrelHTML_converter/document_checks.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "ZimbrelHTML_converter/markup.h"
#include "ZimbrelHTML_converter/syntax.h"
#include "ZimbrelHTML_converter/trslt.h"
#include "base/messages.h"
#include "base/text.h"

namespace zb {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// What an author likely meant by a line that begins with a heading marker and
// goes on with text, for the hint: the character that prose writes there.
std::string_view prose_form_of(char marker)
{
    if (marker == heading_tag_of(heading_role::th2).marker[0]) return tr("\"—\" (a dash)");
    if (marker == heading_tag_of(heading_role::th3).marker[0]) return tr("\"…\" (an ellipsis)");
    return {};
}

// The text that a heading marker line `line` carries and the classifier
// drops: what follows the marker, without further marker characters, white
// space around it and (but on a title marker) the identifier "#..." that the
// heading takes. Empty when the line holds nothing else.
std::string_view dropped_marker_text(std::string_view line)
{
    const char marker = line[0];
    std::string_view rest = line.substr(heading_marker_size);
    while (!rest.empty() && rest.front() == marker) rest.remove_prefix(1);
    rest = trim(rest);
    const std::size_t hash = line.starts_with(title_marker) ? npos : rest.rfind(id_mark);
    if (hash != npos) {
        // The identifier runs from the last "#" to the white space after it;
        // the text before it is shown first, else the text after it.
        std::size_t end = hash + 1;
        while (end < rest.size() && white_space_prefix_length(rest.substr(end)) == 0) ++end;
        const std::string_view before = trim(rest.substr(0, hash));
        rest = before.empty() ? trim(rest.substr(end)) : before;
    }
    while (!rest.empty() && rest.back() == marker) rest.remove_suffix(1);
    return trim(rest);
}

// The class of a block opener line ("[[video #m Clip" gives "video").
std::string_view opener_class(std::string_view line)
{
    std::size_t end = block_marker_size;
    while (end < line.size() && white_space_prefix_length(line.substr(end)) == 0) ++end;
    return line.substr(block_marker_size, end - block_marker_size);
}

// Column (characters from 1) of the byte offset `at` of `line`.
std::size_t column_of(std::string_view line, std::size_t at)
{
    return count_chars(line.substr(0, std::min(at, line.size()))) + 1;
}

// Offset of the `index`-th (from 0) link span opener of `line`, or npos.
std::size_t link_span_at(std::string_view line, std::size_t index)
{
    std::size_t at = line.find(link_span_open);
    for (; at != npos && index > 0; --index)
        at = line.find(link_span_open, at + link_span_open.size());
    return at;
}

std::size_t count_link_spans(std::string_view line)
{
    std::size_t n = 0;
    for (std::size_t at = line.find(link_span_open); at != npos;
         at = line.find(link_span_open, at + link_span_open.size()))
        ++n;
    return n;
}

// The byte ranges of `line` that inline inclusions ("=[...]=", "&[...]&",
// "%[...]%") hold: their text is shown as written, without markup.
std::vector<std::pair<std::size_t, std::size_t>> inline_inclusion_ranges(std::string_view line)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t at = line.find(inline_inclusion_bracket); at != npos;
         at = line.find(inline_inclusion_bracket, at + 1)) {
        if (at == 0) continue;
        const auto kind =
            std::find_if(std::begin(inline_inclusions), std::end(inline_inclusions),
                         [&](const inline_inclusion& i) { return i.open == line[at - 1]; });
        if (kind == std::end(inline_inclusions)) continue;
        const std::size_t end = line.find(kind->close, at + 1);
        if (end == npos) continue;
        ranges.emplace_back(at - 1, end + kind->close.size());
        at = end + 1;
    }
    return ranges;
}

// Whether byte `at` lies in one of `ranges` from inline_inclusion_ranges():
// they come in the order of the line, and one ends at most a byte into the
// next, so only the last that starts at or before `at` can hold it: one
// search, not a walk of every inclusion of the line for each reference.
bool inside(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t at)
{
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), at,
                         [](std::size_t a, const std::pair<std::size_t, std::size_t>& range) {
                             return a < range.first;
                         });
    return after != ranges.begin() && at < std::prev(after)->second;
}

struct note_use {
    std::string_view id;
    std::size_t line;
    std::size_t column;
};

class checker {
  public:
    checker(const std::vector<std::string_view>& lines, const std::vector<line_class>& classes)
        : lines_(lines), classes_(classes)
    {
    }

    document_findings run(std::string_view text)
    {
        if (text.starts_with(byte_order_mark))
            add(1, 1, "byte-order-mark",
                tr("the document starts with a byte-order mark, which hides its first line's "
                   "markup (a title marker is not seen)"),
                tr("save the file as UTF-8 without a byte-order mark (\"BOM\")"));
        const std::size_t count = lines_.size();
        for (std::size_t n = 0; n < count; ++n) visit(n);
        finish();
        cap_.append_summaries(found_.diagnostics);
        std::stable_sort(found_.diagnostics.begin(), found_.diagnostics.end(),
                         [](const diagnostic& a, const diagnostic& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        return std::move(found_);
    }

  private:
    void add(std::size_t line, std::size_t column, std::string_view code, std::string message,
             std::string hint = {})
    {
        if (!cap_.admit(code, line, column, severity::warning)) return;
        diagnostic finding;
        finding.line = line;
        finding.column = column;
        finding.code = code;
        finding.message = std::move(message);
        finding.hint = std::move(hint);
        found_.diagnostics.push_back(std::move(finding));
    }

    line_kind kind_at(std::size_t n) const
    {
        return n < classes_.size() ? classes_[n].kind : line_kind::dropped;
    }

    void note_references(std::string_view line, std::size_t n)
    {
        if (line.find(note_reference_start) == npos) return;
        const auto skipped = inline_inclusion_ranges(line);
        std::string_view id;
        // Columns are counted on from the previous reference: a long line of
        // many references stays linear.
        std::size_t counted = 0, column = 1;
        for (std::size_t at = next_note_reference(line, 0, id); at != npos;
             at = next_note_reference(line, at + 1, id)) {
            column += count_chars(line.substr(counted, at - counted));
            counted = at;
            if (!inside(skipped, at)) uses_.push_back({id, n + 1, column});
        }
    }

    void visit(std::size_t n)
    {
        const std::string_view line = trim_end(lines_[n]);
        switch (classes_[n].kind) {
        case line_kind::block_open:
            block_line_ = n + 1;
            block_type_ = classes_[n].block;
            block_class_ = opener_class(line);
            block_body_lines_ = 0;
            break;
        case line_kind::block_close:
            block_line_ = 0;
            break;
        case line_kind::block_body:
            if (block_line_ != 0 && block_type_ == block_type::media && block_body_lines_++ == 0) {
                media_address(line, n);
                picture_text(line, n);
            }
            break;
        case line_kind::text_open:
            open_inclusions_.push_back(n + 1);
            break;
        case line_kind::text_close:
            if (open_inclusions_.empty())
                add(n + 1, 1, "stray-inclusion-closer",
                    tr("\")]\" closes no text inclusion: no \"[(\" before it is open"),
                    tr("remove this line, or open the inclusion with \"[(\" where it starts"));
            else
                open_inclusions_.pop_back();
            break;
        case line_kind::paragraph:
            paragraph(line, n);
            break;
        case line_kind::list_item:
            note_references(line, n);
            break;
        case line_kind::link:
            link(lines_[n], n);
            break;
        case line_kind::note: {
            std::string_view id = note_line_id(line);
            auto [it, fresh] = notes_.try_emplace(id, note_entry{n + 1, false});
            if (!fresh)
                add(n + 1, 1, "duplicate-note",
                    filled(tr("note {1} is defined twice (first on line {2}): references to "
                              "it jump to the first one"),
                           {printable_text(id), std::to_string(it->second.line)}),
                    tr("give this note a number of its own"));
            break;
        }
        case line_kind::dropped:
            // A dropped line that is not blank is a heading marker.
            if (line.empty()) break;
            heading_marker(line, n);
            if (n + 1 >= lines_.size() || trim(lines_[n + 1]).empty()) empty_heading(line, n);
            break;
        case line_kind::heading:
            // A title marker takes the next line as the title even when blank.
            if (line.empty() && n > 0 && kind_at(n - 1) == line_kind::dropped &&
                !trim_end(lines_[n - 1]).empty())
                empty_heading(trim_end(lines_[n - 1]), n - 1);
            break;
        case line_kind::rule:
        case line_kind::author:
        case line_kind::genre:
            break;
        }
    }

    // A heading marker line: the text it carries is not on the page, and a
    // second title marker makes a second title block.
    void heading_marker(std::string_view line, std::size_t n)
    {
        const std::string marker = printable_text(line.substr(0, heading_marker_size));
        if (const std::string_view text = dropped_marker_text(line); !text.empty()) {
            const std::string_view prose = prose_form_of(line[0]);
            std::string hint =
                prose.empty()
                    ? std::string(tr("to keep the line as text, begin it with a space; a "
                                     "heading's text goes on the line after its marker"))
                    : filled(tr("to keep the line as text, begin it with a space or write {1} "
                                "instead of \"{2}\"; a heading's text goes on the line after "
                                "its marker"),
                             {prose, marker});
            add(n + 1, column_of(line, static_cast<std::size_t>(text.data() - line.data())),
                "dropped-text",
                filled(tr("this line begins with the heading marker \"{1}\": its text \"{2}\" "
                          "is not on the page, and the next line becomes a heading"),
                       {marker, printable_text(text)}),
                std::move(hint));
        }
        if (!line.starts_with(title_marker)) return;
        if (title_line_ == 0) {
            title_line_ = n + 1;
            return;
        }
        add(n + 1, 1, "second-title",
            filled(tr("a second title marker \"***\" (the first is on line {1}): the line "
                      "before it becomes an author line and the next one a second title"),
                   {std::to_string(title_line_)}),
            tr("a document has one title block: mark a break in the text with a rule \"___\", "
               "a heading with \"===\" and its text on the next line"));
    }

    // The address line of a picture: without "(text)" the picture has no
    // alternative text.
    void picture_text(std::string_view line, std::size_t n)
    {
        if (!block_class_.empty() && block_class_ != picture_class) return;
        if (read_media_line(line).has_text) return;
        const std::string_view address = trim(line);
        if (address.empty()) return;
        add(n + 1, column_of(line, static_cast<std::size_t>(address.data() - line.data())),
            "picture-without-text",
            filled(tr("the picture \"{1}\" has no alternative text: readers who cannot see "
                      "it learn nothing of it"),
                   {printable_text(address)}),
            filled(tr("write what it shows in parentheses after the address: \"{1} (what it "
                      "shows)\"; \"()\" marks a picture that is only decoration"),
                   {printable_text(address)}));
    }

    void empty_heading(std::string_view marker, std::size_t n)
    {
        add(n + 1, 1, "empty-heading",
            filled(n + 1 >= lines_.size()
                       ? tr("the heading marker \"{1}\" is followed by the end of the "
                            "document: the heading has no text")
                       : tr("the heading marker \"{1}\" is followed by a blank line: the "
                            "heading has no text"),
                   {printable_text(marker.substr(0, heading_marker_size))}),
            tr("write the heading's text on the line right after the marker"));
    }

    void paragraph(std::string_view line, std::size_t n)
    {
        for (const block_form& block : block_forms) {
            if (line.starts_with(block.closer)) {
                add(n + 1, 1, "stray-closer",
                    filled(tr("\"{1}\" closes no block: it is printed as text"), {block.closer}),
                    tr("remove this line, or open the block where it starts"));
                break;
            }
        }
        note_references(line, n);
        if (kind_at(n + 1) == line_kind::link) return; // checked with its link lines
        std::size_t at = line.find(link_span_open);
        if (at == npos) return;
        const auto skipped = inline_inclusion_ranges(line);
        while (at != npos && inside(skipped, at)) at = line.find(link_span_open, at + 1);
        if (at != npos)
            add(n + 1, column_of(line, at), "span-without-link",
                tr("the link span \"~[\" has no link line after its paragraph: it is printed "
                   "as text"),
                tr("write a link line \"|~ address (title)\" right after the paragraph"));
    }

    void link(std::string_view raw, std::size_t n)
    {
        const std::string_view line = trim_end(raw);
        if (n == 0 || kind_at(n - 1) != line_kind::link) {
            // The first link line of a group: the paragraph before it holds its spans.
            group_paragraph_ = n > 0 && kind_at(n - 1) == line_kind::paragraph ? n : 0;
            group_spans_ = group_paragraph_ ? count_link_spans(trim_end(lines_[n - 1])) : 0;
            group_links_ = 0;
        }
        if (group_links_++ >= group_spans_)
            add(n + 1, 1, "link-without-span",
                group_paragraph_
                    ? tr("this link line has no link span \"~[...]~\" left in the paragraph "
                         "before it: it is not used")
                    : tr("this link line follows no paragraph: it is not used"),
                tr("mark the linked words of the paragraph with \"~[\" and \"]~\""));
        if (kind_at(n + 1) != line_kind::link && group_spans_ > group_links_) {
            const std::string_view paragraph = trim_end(lines_[group_paragraph_ - 1]);
            add(group_paragraph_, column_of(paragraph, link_span_at(paragraph, group_links_)),
                "span-without-link",
                filled(tr("this link span has no link line: the paragraph has {1} spans and "
                          "{2} link lines"),
                       {std::to_string(group_spans_), std::to_string(group_links_)}),
                tr("add a link line \"|~ address (title)\" for each span, in order"));
        }

        const std::string_view target = link_line_target(line);
        if (target.empty()) {
            add(n + 1, 1, "empty-link", tr("the link line has no address"),
                tr("write the address after \"|~\": \"|~ https://example.org (title)\""));
            return;
        }
        if (line.size() > link_marker.size() && line[link_marker.size()] == internal_link_mark) {
            std::string address = link_line_address(line);
            std::string written = address == target ? std::string() : std::string(target);
            found_.references.push_back(
                {page_reference::kind_t::link, n + 1,
                 column_of(line, static_cast<std::size_t>(target.data() - line.data())),
                 std::move(address), std::move(written)});
        }
    }

    // The address of a media block: its first body line up to the last "(".
    void media_address(std::string_view line, std::size_t n)
    {
        std::string_view address = trim(read_media_line(line).address);
        if (address.empty()) return;
        std::string page_address = trslt(address);
        std::string written = page_address == address ? std::string() : std::string(address);
        found_.references.push_back(
            {page_reference::kind_t::media, n + 1,
             column_of(line, static_cast<std::size_t>(address.data() - line.data())),
             std::move(page_address), std::move(written)});
    }

    void finish()
    {
        if (block_line_ != 0) {
            const std::string opener(opener_of(block_type_));
            add(block_line_, 1, "unclosed-block",
                filled(tr("the block \"{1}\" opened here is never closed with \"{2}\": the "
                          "rest of the document is swallowed and missing from the page"),
                       {opener, closer_of(block_type_)}),
                filled(tr("close the block with a line that starts with \"{1}\""),
                       {closer_of(block_type_)}));
        }
        for (std::size_t line : open_inclusions_)
            add(line, 1, "unclosed-inclusion",
                tr("the text inclusion \"[(\" opened here is still open at the end of the "
                   "document"),
                tr("close it with a line \")]\""));
        for (const note_use& use : uses_) {
            auto it = notes_.find(use.id);
            if (it == notes_.end())
                add(use.line, use.column, "missing-note",
                    filled(tr("no note line \"|*{1}\" for the reference \"[*{1}]\": its link "
                              "leads nowhere"),
                           {printable_text(use.id)}),
                    filled(tr("add a note line \"|*{1} text\""), {printable_text(use.id)}));
            else
                it->second.used = true;
        }
        // In the order of the lines, so that the ones listed are the first.
        std::vector<std::pair<std::size_t, std::string_view>> unused;
        for (const auto& [id, note] : notes_)
            if (!note.used) unused.emplace_back(note.line, id);
        std::sort(unused.begin(), unused.end());
        for (const auto& [line, id] : unused)
            add(line, 1, "unused-note",
                filled(tr("nothing refers to note {1}"), {printable_text(id)}),
                filled(tr("refer to it with \"[*{1}]\" or remove the note"), {printable_text(id)}));
    }

    struct note_entry {
        std::size_t line;
        bool used;
    };

    const std::vector<std::string_view>& lines_;
    const std::vector<line_class>& classes_;
    document_findings found_;
    std::size_t block_line_ = 0; // the open block's opener line, 0 when none
    block_type block_type_ = block_type::none;
    std::string_view block_class_; // the open block's class ("video"), empty when none
    std::size_t block_body_lines_ = 0;
    std::size_t title_line_ = 0; // the first title marker's line, 0 when none yet
    std::vector<std::size_t> open_inclusions_;
    std::size_t group_paragraph_ = 0; // line of the paragraph before the link group, 0 when none
    std::size_t group_spans_ = 0;
    std::size_t group_links_ = 0;
    std::unordered_map<std::string_view, note_entry> notes_;
    std::vector<note_use> uses_;
    diagnostic_cap cap_;
};

} // namespace

document_findings check_document(std::string_view text)
{
    const std::vector<std::string_view> lines = split_lines(text);
    return check_document(text, lines, classify_lines(lines));
}

document_findings check_document(std::string_view text, const std::vector<std::string_view>& lines,
                                 const std::vector<line_class>& classes)
{
    return checker(lines, classes).run(text);
}

} // namespace zb
