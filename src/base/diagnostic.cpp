#include "base/diagnostic.h"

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
