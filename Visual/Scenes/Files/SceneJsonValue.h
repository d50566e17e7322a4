#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

struct SceneJsonMember;

/** One node of a scene-file header, with the file position where the value begins.

    Members keep file order and a key given twice keeps both; lookups take the first. A node owns its
    items and members.
*/
struct SceneJsonValue
{
    enum class Type : std::uint8_t
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Type type = Type::null;
    bool flag = false;
    double number = 0.0;
    std::string text; // string bytes after escapes
    std::vector<SceneJsonValue> items; // array elements
    std::vector<SceneJsonMember> members; // object members
    std::int32_t line = 0;
    std::int32_t column = 0;

    /** The first member whose key equals key byte for byte; null when missing or not an object. */
    const SceneJsonValue* find (std::string_view key) const;

    /** Number of items of an array; 0 for every other type. */
    size_t size() const;

    bool isNumber() const { return type == Type::number; }
    bool isString() const { return type == Type::string; }
    bool isArray() const { return type == Type::array; }
    bool isObject() const { return type == Type::object; }
    bool isBool() const { return type == Type::boolean; }
};

struct SceneJsonMember
{
    std::string key;
    SceneJsonValue value;
};

} // namespace vek::visual::v1
