/*
 * Hands out ZBSITE_VERSION_LINE through a function, so callers need not include
 * app/version_line.h.
 */
#include "app/program_version.h"

#include "app/version_line.h"

namespace zb {

const char* version_line()
{
    return ZBSITE_VERSION_LINE;
}

} // namespace zb
