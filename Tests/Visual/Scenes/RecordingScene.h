/*
 * Provides a scene whose device and drawing calls do nothing, so that tests can watch how
 * parameters reach it. It publishes three parameter rows, and each time values are applied it
 * counts the call and keeps the resulting numbers in public members.
 */
#pragma once

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Contract/Scene.h"

#include <algorithm>

namespace vek::visual::v1::test
{

/** A scene that draws nothing and remembers what it was given, with a small parameter table of its own. */
class RecordingScene : public Scene
{
public:
    static constexpr SceneParameter table[] = {
        { "arms", 3.0f, 1.0f, 8.0f, 0.0f, "Number of spiral arms" },
        { "twist", 1.0f, 0.0f, 4.0f, 0.0f, "How far the arms wind" },
        { "speed", 1.0f, 0.1f, 3.0f, 0.0f, "Rotation speed" },
    };

    bool createGpu (render::RenderDevice&, std::string&) override { return true; }
    void releaseGpu (render::RenderDevice&) override {}
    void draw (render::RenderDevice&, const FrameContext&) override {}
    void drawCpu (CpuCanvas&, const DrawArea&, const FrameContext&) override {}

    void describeParameters (std::vector<SceneParameter>& rows) override
    {
        rows.insert (rows.end(), std::begin (table), std::end (table));
    }

    // A name absent from values takes the row's default, and a number outside the row's range
    // moves to the nearest bound, so arms=12 is kept as 8.
    void applyParameters (const ParameterValues& values) override
    {
        ++applyCalls;

        for (size_t i = 0; i < std::size (table); ++i)
        {
            const auto& row = table[i];
            current[i] = std::clamp (values.get (row.name, row.defaultValue), row.minimum, row.maximum);
        }
    }

    int applyCalls = 0;
    // One slot per row of table, sized by hand: applyParameters writes as many slots as there are
    // rows, so a new row needs a new slot here.
    float current[3] = { table[0].defaultValue, table[1].defaultValue, table[2].defaultValue };
};

} // namespace vek::visual::v1::test
