#include "base/diagnostic.h"

#include <tuple>

#include "base/messages.h"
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

bool diagnostic_cap::admit(std::string_view code, std::size_t line, std::size_t column,
                           severity level)
{
    auto it = tallies_.begin();
    while (it != tallies_.end() && it->code != code) ++it;
    if (it == tallies_.end()) {
        tallies_.push_back({std::string(code), 0, {}});
        it = tallies_.end() - 1;
    }
    if (++it->seen <= diagnostics_per_code) return true;
    if (it->seen == diagnostics_per_code + 1) {
        it->first_held.line = line;
        it->first_held.column = column;
        it->first_held.level = level;
    }
    return false;
}

void diagnostic_cap::append_summaries(std::vector<diagnostic>& out, std::string_view path) const
{
    for (const tally& t : tallies_) {
        if (t.seen <= diagnostics_per_code) continue;
        diagnostic d = t.first_held;
        d.path = path;
        d.code = t.code;
        const std::size_t held = t.seen - diagnostics_per_code;
        const unsigned long more = held - 1;
        d.message = filled(d.level == severity::error
                               ? tr_plural("this and {1} more error of this kind after the first "
                                           "{2} in this document are not listed",
                                           "this and {1} more errors of this kind after the first "
                                           "{2} in this document are not listed",
                                           more)
                               : tr_plural("this and {1} more warning of this kind after the first "
                                           "{2} in this document are not listed",
                                           "this and {1} more warnings of this kind after the "
                                           "first {2} in this document are not listed",
                                           more),
                           {std::to_string(more), std::to_string(diagnostics_per_code)});
        d.hint = tr("mend the ones listed, then look again");
        out.push_back(std::move(d));
    }
}

bool diagnostic_order_less(const diagnostic& a, const diagnostic& b)
{
    return std::tie(a.path, a.line, a.column) < std::tie(b.path, b.line, b.column);
}

} // namespace zb
