#include "base/diagnostic.h"

#include <cstdio>
#include <tuple>

#include "base/text.h"

namespace zb {

namespace {

std::string location(const diagnostic& d)
{
    std::string at = printable_text(d.path);
    if (d.line != 0) {
        at.append(":").append(std::to_string(d.line));
        if (d.column != 0) at.append(":").append(std::to_string(d.column));
    }
    return at;
}

// `s` as a JSON string. Invalid UTF-8 is first made printable, so the output
// is always valid UTF-8.
void append_json_string(std::string& out, std::string_view s)
{
    const std::string text =
        find_invalid_utf8(s) == std::string_view::npos ? std::string(s) : printable_text(s);
    out.push_back('"');
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out.append(buf);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

} // namespace

std::string_view severity_name(severity level)
{
    return level == severity::error ? "error" : "warning";
}

std::string diagnostic_text(const diagnostic& d)
{
    const std::string at = location(d);
    std::string out = at;
    out.append(": ").append(severity_name(d.level)).append(": ").append(printable_text(d.message));
    out.append(" [").append(printable_text(d.code)).append("]\n");
    if (!d.hint.empty())
        out.append(at).append(": note: ").append(printable_text(d.hint)).append("\n");
    return out;
}

std::string diagnostic_json(const diagnostic& d)
{
    std::string out = "{\"path\": ";
    append_json_string(out, d.path);
    out.append(", \"line\": ").append(std::to_string(d.line));
    out.append(", \"column\": ").append(std::to_string(d.column));
    out.append(", \"severity\": \"").append(severity_name(d.level)).append("\"");
    out.append(", \"code\": ");
    append_json_string(out, d.code);
    out.append(", \"message\": ");
    append_json_string(out, d.message);
    out.append(", \"hint\": ");
    append_json_string(out, d.hint);
    out.append("}\n");
    return out;
}

bool diagnostic_order_less(const diagnostic& a, const diagnostic& b)
{
    return std::tie(a.path, a.line, a.column) < std::tie(b.path, b.line, b.column);
}

} // namespace zb
