#pragma once

#include <cstdint>
#include <string_view>

namespace vek::visual::v1
{

/** One named value of a ParameterValues table. */
struct ParameterValue
{
    static constexpr int maxNameLength = 31;

    char name[maxNameLength + 1] = {}; // NUL-terminated, 1 to 31 bytes
    float value = 0.0f; // always finite
};

/** A fixed table of up to 128 named floats, filled from preset text such as "arms=5; colour=0.04,1,0.1".

    It never touches the heap, so it can be copied into a factory and read on any thread. Names are 1 to 31 bytes of
    A-Z, a-z, 0-9, "_" and ".", compared byte for byte. A list of three or four numbers is stored as the entries
    name.r, name.g, name.b and name.a. Writing needs the caller's own exclusion.
*/
struct ParameterValues
{
    static constexpr int capacity = 128;

    ParameterValue entries[capacity] = {};
    std::int32_t count = 0;

    /** The value of the name, or fallback when the table has no such entry. */
    float get (std::string_view name, float fallback) const noexcept;

    /** Overwrites or appends. False for a bad name, a value that is not finite, or a new name in a full table. */
    bool set (std::string_view name, float value) noexcept;

    /** Adds the values of preset text. On any fault returns false and leaves the table exactly as it was. */
    bool parse (std::string_view text) noexcept;

    /** Back to no entries, every byte zero. */
    void clear() noexcept;
};

} // namespace vek::visual::v1
