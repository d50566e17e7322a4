#pragma once

namespace vek::fx
{

/** One row of an effect's static parameter table.

    Kinds: 0 linear, 1 logarithmic (smoothed in the log2 domain), 2 decibels, 3 choice, 4 toggle. Choices and
    toggles are never smoothed and always hold whole numbers. A parameter that is not realtime is structural: its
    value reaches the processing only through Effect::commitStructuralChanges, which resets the effect. */
struct ParameterInfo
{
    enum Kind
    {
        linear = 0,
        logarithmic = 1,
        decibels = 2,
        choice = 3,
        toggle = 4
    };

    const char* id;
    const char* displayName;
    float minValue;
    float maxValue;
    float defaultValue;
    const char* unit;
    int kind;
    const char* const* choices;
    int numChoices;
    float smoothingSeconds;
    bool realtime;
};

} // namespace vek::fx
