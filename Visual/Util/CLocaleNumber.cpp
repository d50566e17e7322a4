#include "CLocaleNumber.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace vek::visual::v1
{

namespace
{
locale_t cLocale()
{
    // Made once and never freed: it lives as long as the process.
    static const locale_t locale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return locale;
}
} // namespace

bool readWholeCNumber (std::string_view text, double& value)
{
    if (text.empty())
        return false;

    // strtod needs a terminated text; it would also skip leading white space, which is not ours to skip.
    const auto first = static_cast<unsigned char> (text.front());

    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return false;

    const std::string copy (text);
    char* end = nullptr;
    const auto locale = cLocale();
    const double result = locale != static_cast<locale_t> (nullptr) ? strtod_l (copy.c_str(), &end, locale)
                                                                    : std::strtod (copy.c_str(), &end);

    if (end != copy.c_str() + copy.size() || ! std::isfinite (result))
        return false;

    value = result;
    return true;
}

} // namespace vek::visual::v1
