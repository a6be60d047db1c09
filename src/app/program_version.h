// The version of the program, as `zbsite --version` shows it.
#pragma once

namespace zb {

// "zbsite VERSION", followed by " (commit HASH)" when the program was built
// from a git checkout of its own.
const char* version_line();

} // namespace zb
