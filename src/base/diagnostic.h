// What a check found in an author's source: a warning, or an error that ends
// the build. Collected by the line classifier, the converter and the source
// walk; printed by the front ends.
#pragma once

#include <cstddef>
#include <string>

namespace zb {

enum class severity : unsigned char { warning, error };

struct diagnostic {
    std::string path;       // the file or folder concerned, as the build names it
    std::size_t line = 0;   // from 1; 0 when the finding has no line
    std::size_t column = 0; // characters from 1; 0 when unknown
    severity level = severity::warning;
    std::string code;    // short and stable, e.g. "unclosed-block"
    std::string message; // what is wrong
    std::string hint;    // what may help, or empty

    friend bool operator==(const diagnostic&, const diagnostic&) = default;
};

} // namespace zb
