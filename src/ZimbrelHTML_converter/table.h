// Table blocks: the body of a "[|" … "|]" block read as rows of cells and
// written as an HTML table.
//
// Each body line is a row; its cells are split at "|", and a "|" at the start
// or the end of the row is dropped, so "| a | b |" and "a | b" are both two
// cells. A "|" inside an inline inclusion (=[…]=, &[…]&, %[…]%) or in a
// comment (from "//?", "//!" or "///" to the end of the line) does not split.
// The first line made only of "-", ":", "|" and white space (the White_Space
// set, as everywhere a line is trimmed or tested), with at least one
// "-", marks the rows above it as the header; its cells set the alignment of
// their columns: ":-" left, "-:" right, ":-:" centre. Blank lines are skipped.
// Rows with fewer cells than the widest one are filled with empty cells, so a
// row of "|" alone is a row of empty cells; every row has at least one cell.
// Cells get the inline markup of paragraphs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

// The cells of one table row, untrimmed, in order (see above for the splits).
// "| a | b |" gives " a ", " b "; "a || b" gives "a ", "", " b"; an empty or
// blank line gives no cell.
std::vector<std::string_view> split_table_row(std::string_view line);

// Appends the table element of a table block with the body lines `body` (as
// read, line ends included): "\t<table class=\"incl-body\">\n", a "<thead>"
// with the header rows if there are any, a "<tbody>" with the other rows if
// there are any, and "\t</table>\n". Header cells are "<th>", the others
// "<td>"; a column with an alignment gives its cells a style attribute such
// as ` style="text-align: right"`.
void append_table_element(std::string& out, std::span<const std::string_view> body);

} // namespace zb
