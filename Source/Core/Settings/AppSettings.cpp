#include "AppSettings.h"

#include "Source/Core/Files/DataFile.h"
#include "Source/Core/Export/ExportPresets.h"
#include "Source/Core/Files/JsonDocument.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Remote/RemoteToken.h"
#include "Source/Core/Runtime/Runtime.h"
#include "Source/Core/Runtime/VersionText.h"
#include "Source/Common/Hotkey.h"

#include <functional>
#include <limits>
#include <vector>

namespace tavelin::core
{

namespace
{
const char* const textPositionNames[] = { "bottom_left", "bottom_centre", "top_left", "top_centre", "off" };

const AppSettings& defaults()
{
    static const AppSettings d;
    return d;
}

// ---- the reading rules the key table names

bool isDitherDepth (int bits)
{
    return bits == 0 || bits == 16 || bits == 24;
}

bool isDateText (const juce::String& s)
{
    return s.length() == 10 && s.containsOnly ("0123456789-");
}

juce::String exportStartName (const juce::String& s)
{
    return exportStartText (exportStartKey (s));
}

juce::String exportSoundName (const juce::String& s)
{
    return s == "own" || s == "silent" ? s : juce::String ("source");
}

juce::String textPositionText (const juce::String& s)
{
    return textPositionName (parseTextPosition (s));
}

juce::String jsonText (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

/** What every rule shares: the value is written as it is and compared with ==. */
struct PlainRule
{
    template <typename T> juce::var write (const T& field, const AppSettings&) const { return field; }

    template <typename T> bool same (const T& a, const T& b) const { return a == b; }
};

struct Boolean : PlainRule
{
    void read (const juce::DynamicObject& o, const char* key, bool& field, AppSettings&) const
    {
        readJsonBool (o.getProperty (key), field);
    }
};

/** An int in lo..hi (fractions truncated); with `allowed`, a value it refuses leaves the default. */
struct Integer : PlainRule
{
    int lo, hi;
    bool (*allowed) (int) = nullptr;

    void read (const juce::DynamicObject& o, const char* key, int& field, AppSettings&) const
    {
        int value = 0;
        if (readJsonInt (o.getProperty (key), value, lo, hi) && (allowed == nullptr || allowed (value)))
            field = value;
    }
};

/** An int in lo..hi that then becomes whichever end lies nearer (the upper one from the middle on). */
struct Either : PlainRule
{
    int lo, hi;

    void read (const juce::DynamicObject& o, const char* key, int& field, AppSettings&) const
    {
        if (int value = 0; readJsonInt (o.getProperty (key), value, lo, hi))
            field = value - lo < hi - value ? lo : hi;
    }
};

struct Real : PlainRule
{
    float lo, hi;

    void read (const juce::DynamicObject& o, const char* key, float& field, AppSettings&) const
    {
        if (float value = 0.0f; readJsonFloat (o.getProperty (key), value))
            field = juce::jlimit (lo, hi, value);
    }

    // widened as they are, so the file shows the float's own digits (0.8 becomes 0.800000011920929)
    juce::var write (float field, const AppSettings&) const { return (double) field; }
};

/** A JSON string cut to `maxLength`; with `nonEmpty` an empty string is ignored too. */
struct Text : PlainRule
{
    int maxLength;
    bool nonEmpty = false;

    void read (const juce::DynamicObject& o, const char* key, juce::String& field, AppSettings&) const
    {
        readJsonString (o.getProperty (key), field, maxLength, nonEmpty);
    }
};

/** The value's text form whatever its type, cut to `maxLength`. */
struct AnyText : PlainRule
{
    int maxLength = std::numeric_limits<int>::max();

    void read (const juce::DynamicObject& o, const char* key, juce::String& field, AppSettings&) const
    {
        field = jsonAnyText (o.getProperty (key)).substring (0, maxLength);
    }
};

/** The value's text form, taken only when `accepted` says it has the right form. */
struct AnyTextWhen : PlainRule
{
    bool (*accepted) (const juce::String&);

    void read (const juce::DynamicObject& o, const char* key, juce::String& field, AppSettings&) const
    {
        if (const auto text = jsonAnyText (o.getProperty (key)); accepted (text))
            field = text;
    }
};

/** The value's text form mapped onto the allowed texts (a missing key maps the empty text). */
struct AnyTextAs : PlainRule
{
    juce::String (*map) (const juce::String&);

    void read (const juce::DynamicObject& o, const char* key, juce::String& field, AppSettings&) const
    {
        field = map (jsonAnyText (o.getProperty (key)));
    }
};

/** The equalizer gains: the first elements of an array, each clamped; an element that is no usable number is 0. */
struct Gains : PlainRule
{
    float lo, hi;

    void read (const juce::DynamicObject& o, const char* key, AppSettings::EqGains& field, AppSettings&) const
    {
        const auto* array = o.getProperty (key).getArray();
        if (array == nullptr)
            return;
        for (int i = 0; i < juce::jmin (array->size(), (int) field.size()); ++i)
        {
            float g = 0.0f;
            field[(size_t) i] = readJsonFloat (array->getReference (i), g) ? juce::jlimit (lo, hi, g) : 0.0f;
        }
    }

    juce::var write (const AppSettings::EqGains& field, const AppSettings&) const
    {
        juce::Array<juce::var> out;
        for (auto g : field)
            out.add ((double) g);
        return out;
    }
};

/** A list of distinct (case-sensitive) non-empty names from an array, each cut to `maxLength`, at most `maxCount`. */
struct Names : PlainRule
{
    int maxCount, maxLength;

    void read (const juce::DynamicObject& o, const char* key, juce::StringArray& field, AppSettings&) const
    {
        const auto* array = o.getProperty (key).getArray();
        if (array == nullptr)
            return;
        for (const auto& v : *array)
        {
            if (field.size() >= maxCount)
                break;
            if (v.isString() && v.toString().isNotEmpty())
                field.addIfNotAlreadyThere (v.toString().substring (0, maxLength));
        }
    }

    juce::var write (const juce::StringArray& field, const AppSettings&) const
    {
        juce::Array<juce::var> out;
        for (const auto& name : field)
            out.add (name);
        return out;
    }
};

/** A JSON object or array kept as read; written only while it holds that type. juce::var compares objects by
    identity, so the JSON texts are compared instead. */
struct Json
{
    bool array;

    bool holds (const juce::var& v) const
    {
        return array ? v.isArray() : (v.getDynamicObject() != nullptr && ! v.isArray());
    }

    void read (const juce::DynamicObject& o, const char* key, juce::var& field, AppSettings&) const
    {
        if (const auto& v = o.getProperty (key); holds (v))
            field = v.clone();
    }

    juce::var write (const juce::var& field, const AppSettings&) const { return holds (field) ? field : juce::var(); }
    bool same (const juce::var& a, const juce::var& b) const { return jsonText (a) == jsonText (b); }
};

/** The hot key text, cut and normalised. Whether it was chosen comes from the flag beside it, or, in files from
    before the flag, from the text differing from the old default; only a chosen text replaces the default. */
struct HotkeyText : PlainRule
{
    int maxLength;
    const char* oldDefault;
    bool AppSettings::*chosen;

    void read (const juce::DynamicObject& o, const char* key, juce::String& field, AppSettings& s) const
    {
        const auto& v = o.getProperty (key);
        if (! v.isString())
            return;
        const auto raw = v.toString();
        const auto normalised = common::hotkeyText (common::parseHotkey (raw.substring (0, maxLength)));
        const juce::Identifier flag (key + juce::String ("Chosen"));
        if (o.hasProperty (flag))
            s.*chosen = o.getProperty (flag).isBool() && (bool) o.getProperty (flag);
        else
            s.*chosen = raw != oldDefault;
        if (s.*chosen)
            field = normalised;
    }
};

/** The chosen flag of a hot key: read together with the hot key; written true also for a text other than the
    default, so that it survives the next start. */
struct ChosenUnlessDefault : PlainRule
{
    juce::String AppSettings::*hotkey;

    void read (const juce::DynamicObject&, const char*, bool&, AppSettings&) const {}

    juce::var write (bool field, const AppSettings& s) const { return field || s.*hotkey != defaults().*hotkey; }
};

Boolean boolean()
{
    return {};
}
Integer integer (int lo, int hi, bool (*allowed) (int) = nullptr)
{
    return { {}, lo, hi, allowed };
}
Either either (int lo, int hi)
{
    return { {}, lo, hi };
}
Real real (float lo, float hi)
{
    return { {}, lo, hi };
}
Text text (int maxLength)
{
    return { {}, maxLength, false };
}
Text nonEmptyText (int maxLength)
{
    return { {}, maxLength, true };
}
AnyText anyText (int maxLength = std::numeric_limits<int>::max())
{
    return { {}, maxLength };
}
AnyTextWhen anyTextWhen (bool (*accepted) (const juce::String&))
{
    return { {}, accepted };
}
AnyTextAs anyTextAs (juce::String (*map) (const juce::String&))
{
    return { {}, map };
}
Gains gains (float lo, float hi)
{
    return { {}, lo, hi };
}
Names names (int maxCount, int maxLength)
{
    return { {}, maxCount, maxLength };
}
Json jsonObject()
{
    return { false };
}
Json jsonArray()
{
    return { true };
}
HotkeyText hotkey (int maxLength, const char* oldDefault, bool AppSettings::*chosen)
{
    return { {}, maxLength, oldDefault, chosen };
}
ChosenUnlessDefault chosenUnlessDefault (juce::String AppSettings::*hotkey)
{
    return { {}, hotkey };
}

// ---- the table

struct Key
{
    const char* name;
    std::function<void (const juce::DynamicObject&, AppSettings&)> read;
    std::function<juce::var (const AppSettings&)> write; ///< void: the key is left out
    std::function<bool (const AppSettings&, const AppSettings&)> same;
};

template <typename Field, typename Rule> Key makeKey (const char* name, Field AppSettings::*field, Rule rule)
{
    return { name, [=] (const juce::DynamicObject& o, AppSettings& s) { rule.read (o, name, s.*field, s); },
             [=] (const AppSettings& s) { return rule.write (s.*field, s); },
             [=] (const AppSettings& a, const AppSettings& b) { return rule.same (a.*field, b.*field); } };
}

const std::vector<Key>& keys()
{
    static const std::vector<Key> table {
#define TAVELIN_SETTING(type, name, init, rule) makeKey (#name, &AppSettings::name, rule),
#include "AppSettingsKeys.inc"
#undef TAVELIN_SETTING
    };
    return table;
}
} // namespace

juce::File dataFolder()
{
    return userConfigFolder().getChildFile ("HOLLOWMERESTANE").getChildFile ("TAVELIN");
}

juce::String textPositionName (int code)
{
    return code >= 1 && code <= 4 ? textPositionNames[code] : textPositionNames[0];
}

int parseTextPosition (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (textPositionNames); ++i)
        if (name == textPositionNames[i])
            return i;
    return 0;
}

juce::File AppSettings::defaultFile()
{
    return dataFolder().getChildFile ("TAVELIN.settings.json");
}

AppSettings AppSettings::load (const juce::File& file)
{
    juce::var json;
    if (! readJsonDataFile (file, maxFileBytes, json))
        return {};
    return fromVar (json);
}

AppSettings AppSettings::fromVar (const juce::var& json)
{
    AppSettings s;
    const auto* object = json.getDynamicObject();
    if (object == nullptr || json.isArray())
        return s;
    for (const auto& key : keys())
        key.read (*object, s);
    return s;
}

juce::var AppSettings::toVar() const
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("version", 1);
    for (const auto& key : keys())
        if (auto value = key.write (*this); ! value.isVoid())
            o->setProperty (key.name, std::move (value));
    return result;
}

juce::String AppSettings::toFileText() const
{
    return jsonDataFileText (toVar(), false);
}

bool AppSettings::save (const juce::File& file) const
{
    return writeDataFileAtomically (file, toFileText());
}

bool AppSettings::operator== (const AppSettings& other) const
{
    for (const auto& key : keys())
        if (! key.same (*this, other))
            return false;
    return true;
}

} // namespace tavelin::core
