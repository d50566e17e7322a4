/*
 * Finds a scene input by linear scan, so the earliest of duplicate names wins.
 */
#include "ParsedSceneFile.h"

namespace vek::visual::v1
{

int ParsedSceneFile::findInput (std::string_view inputName) const
{
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == inputName)
            return static_cast<int> (i);

    return -1;
}

} // namespace vek::visual::v1
