/*
 * Checks the length, then each byte: "neon_2" passes, while "Neon", "a-b" and bytes outside ASCII
 * fail.
 */
#include "SceneKey.h"

namespace vek::visual::v1
{

bool isSceneKey (std::string_view text) noexcept
{
    if (text.empty() || text.size() > static_cast<size_t> (maxSceneKeyLength))
        return false;

    for (char c : text)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';

        if (! allowed)
            return false;
    }

    return true;
}

} // namespace vek::visual::v1
