/*
 * Turns the body lines of a table block into an HTML table in two passes. The first splits each
 * line that isn't blank into cells and takes the header boundary and the column alignments from
 * the first separator line. Only then is the table's width known, so the second pass writes the
 * rows and pads the short ones. The cells are views into the caller's lines, which must outlive
 * them; inline markup is applied only as a cell is written.
 */
#include "ZimbrelHTML_converter/table.h"

#include <algorithm>
#include <cstdint>

#include "ZimbrelHTML_converter/markup.h"
#include "ZimbrelHTML_converter/syntax.h"
#include "base/text.h"

namespace zb {

namespace {

constexpr std::size_t npos = std::string_view::npos;

enum class column_align : std::uint8_t { none, left, centre, right };

// The end of the inline inclusion that opens at `pos` ("=[", "&[" or "%[")
// just past its closer, or npos when no inclusion opens there.
std::size_t inline_inclusion_end(std::string_view line, std::size_t pos)
{
    if (pos + 1 >= line.size() || line[pos + 1] != inline_inclusion_bracket) return npos;
    for (const inline_inclusion& inclusion : inline_inclusions) {
        if (inclusion.open != line[pos]) continue;
        const std::size_t close = line.find(inclusion.close, pos + 2);
        // An opener without its closer gives npos, so the row splitter reads it as plain text and
        // the bars after it still split.
        return close == npos ? npos : close + inclusion.close.size();
    }
    return npos;
}

bool is_comment_marker(std::string_view line, std::size_t pos)
{
    // Near the end of the line substr returns fewer characters and the comparison fails; the size
    // check then guards the read of the kind character.
    return line.substr(pos, comment_lead.size()) == comment_lead &&
           pos + comment_lead.size() < line.size() &&
           is_comment_kind(line[pos + comment_lead.size()]);
}

// A line that marks the rows above it as the header.
bool is_separator(std::string_view line)
{
    line = trim(line);
    // Without this test a row of bars alone, such as "||", would pass the loop below and be taken
    // for a separator.
    if (line.find(table_rule_dash) == npos) return false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == table_rule_dash || c == table_align_mark || c == table_cell_bar) {
            ++pos;
            continue;
        }
        const std::size_t space = white_space_prefix_length(line.substr(pos));
        if (space == 0) return false;
        pos += space;
    }
    return true;
}

column_align align_of(std::string_view cell)
{
    cell = trim(cell);
    const bool left = cell.starts_with(table_align_mark);
    // The size check keeps a lone ":" from counting as both ends: it means left, not centre.
    const bool right = cell.size() > 1 && cell.ends_with(table_align_mark);
    if (left && right) return column_align::centre;
    if (left) return column_align::left;
    if (right) return column_align::right;
    return column_align::none;
}

// Each style begins with a space because it is appended straight after the tag name.
std::string_view align_style(column_align a)
{
    switch (a) {
    case column_align::left:
        return " style=\"text-align: left\"";
    case column_align::centre:
        return " style=\"text-align: center\"";
    case column_align::right:
        return " style=\"text-align: right\"";
    case column_align::none:
        break;
    }
    return {};
}

void append_row(std::string& out, std::string& cell_html, std::string_view tag,
                const std::vector<std::string_view>& cells, std::size_t columns,
                const std::vector<column_align>& align)
{
    out.append("\t\t\t<tr>");
    for (std::size_t c = 0; c < columns; ++c) {
        out.append("<").append(tag);
        if (c < align.size()) out.append(align_style(align[c]));
        out.append(">");
        // A column past the row's last cell still gets its element and alignment, just without
        // content.
        if (c < cells.size()) {
            cell_html.clear();
            append_text_selection(cell_html, trim(cells[c]));
            apply_comment(cell_html);
            out.append(trim_end(cell_html));
        }
        out.append("</").append(tag).append(">");
    }
    out.append("</tr>\n");
}

} // namespace

std::vector<std::string_view> split_table_row(std::string_view line)
{
    // The tests for an outer bar compare positions with 0 and the line's size, so margins and the
    // line end must go first.
    line = trim(line);
    std::vector<std::string_view> cells;
    if (line.empty()) return cells;

    std::size_t start = 0;
    std::size_t pos = 0;
    bool trailing_bar = false;
    while (pos < line.size()) {
        // `start` stays where it is, so the comment remains part of the last cell. Markers inside
        // a closed inclusion are not seen here, as the inclusion is skipped whole.
        if (is_comment_marker(line, pos)) break; // the comment runs to the end
        if (std::size_t end = inline_inclusion_end(line, pos); end != npos) {
            pos = end;
            continue;
        }
        if (line[pos] == table_cell_bar) {
            // A bar at the start of the row only ends the row's margin.
            if (pos > 0) cells.push_back(line.substr(start, pos - start));
            start = pos + 1;
            // In "| a | b |" the bar at 8 pushes " b " and moves `start` to 9, the size, so no
            // empty third cell follows.
            if (start == line.size()) trailing_bar = true;
        }
        ++pos;
    }
    if (!trailing_bar) cells.push_back(line.substr(start));
    return cells;
}

void append_table_element(std::string& out, std::span<const std::string_view> body)
{
    std::vector<std::vector<std::string_view>> rows;
    std::size_t header_rows = 0;
    std::vector<column_align> align;
    bool separator_seen = false;
    for (std::string_view line : body) {
        if (is_blank(line)) continue;
        // Only the first separator counts; a later line of the same form becomes an ordinary row.
        if (!separator_seen && is_separator(line)) {
            separator_seen = true;
            // A separator above all rows leaves this at 0: no header is written, but the
            // alignments still apply.
            header_rows = rows.size();
            for (std::string_view cell : split_table_row(line)) align.push_back(align_of(cell));
            continue;
        }
        rows.push_back(split_table_row(line));
    }
    // A row without cells ("|" alone) is an empty row of the table's width,
    // as "||" is: a table of such rows alone still has one column.
    std::size_t columns = align.size();
    // The separator's cells count towards the width too: "---|---|---" over rows of two cells
    // gives three columns.
    for (const auto& row : rows) columns = std::max(columns, row.size());
    if (columns == 0 && !rows.empty()) columns = 1;

    std::string cell_html;
    out.append("\t<table class=\"incl-body\">\n");
    if (header_rows > 0) {
        out.append("\t\t<thead>\n");
        for (std::size_t r = 0; r < header_rows; ++r)
            append_row(out, cell_html, "th", rows[r], columns, align);
        out.append("\t\t</thead>\n");
    }
    if (rows.size() > header_rows) {
        out.append("\t\t<tbody>\n");
        for (std::size_t r = header_rows; r < rows.size(); ++r)
            append_row(out, cell_html, "td", rows[r], columns, align);
        out.append("\t\t</tbody>\n");
    }
    out.append("\t</table>\n");
}

} // namespace zb
