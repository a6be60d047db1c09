#include "ZimbrelHTML_converter/premarkup.h"

namespace zb {

pre_markup_list preliminary_markup(const std::vector<std::string_view>&)
{
    return {"end"};
}

} // namespace zb
