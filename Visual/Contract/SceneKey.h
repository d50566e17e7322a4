#pragma once

#include <string_view>

namespace vek::visual::v1
{

/** The rule for scene keys, collection keys and allowed-scene lists: 1 to 32 bytes, each a-z, 0-9 or "_". */
bool isSceneKey (std::string_view text) noexcept;

/** Longest key the rule allows, in bytes. */
inline constexpr int maxSceneKeyLength = 32;

} // namespace vek::visual::v1
