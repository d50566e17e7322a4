/*
 * Stands in for a real canvas in scene tests: a scene draws on it through the CpuCanvas interface,
 * and the test then reads what was asked. Each drawing call goes through note, which raises the
 * count of its kind and says whether to store the arguments too. Stored calls stay in the order
 * they were made, so a test can tell which shape lies on top. Counts and calls add up over frames
 * until clear is called or a fresh canvas is used.
 */
#pragma once

#include "Visual/Contract/CpuCanvas.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::visual::v1::test
{

/** A processor canvas that draws nothing and keeps every call. With keepCalls false it only counts calls by
    kind, so it allocates nothing per frame. */
class RecordingCanvas final : public CpuCanvas
{
public:
    enum Kind
    {
        // The values index counts, so they must stay contiguous from 0 with kindCount last, which
        // sizes the array.
        fillCall,
        polylineCall,
        circleCall,
        glowCall,
        pixelsCall,
        pushOpacityCall,
        popOpacityCall,
        measureGridCall,
        limitToKeptCall,
        keepFrameCall,
        kindCount
    };

    struct Call
    {
        Kind kind = fillCall;
        // A circle stores a third value, its ring thickness, and pixels stores six: the
        // destination rectangle, then the source width and height.
        std::vector<float> points; // x, y pairs; a circle's centre; a rectangle as x, y, w, h
        float size = 0.0f; // thickness or radius
        Colour colour;
        bool filled = false;
        bool additive = false;
        float value = 0.0f; // opacity
    };

    RecordingCanvas (int w, int h) : canvasWidth (w), canvasHeight (h) {}

    bool keepCalls = true;
    std::vector<Call> calls;
    std::array<int, kindCount> counts {};

    int width() const override { return canvasWidth; }
    int height() const override { return canvasHeight; }

    void fill (Rect area, Colour colour, bool additive) override
    {
        if (note (fillCall))
            calls.push_back ({ fillCall, { area.x, area.y, area.w, area.h }, 0.0f, colour, true, additive, 0.0f });
    }

    void polyline (const float* points, int count, float thickness, Colour colour, bool additive) override
    {
        if (note (polylineCall))
            calls.push_back ({ polylineCall, copy (points, count), thickness, colour, false, additive, 0.0f });
    }

    void circle (float x, float y, float radius, Colour colour, bool filled, float ringThickness,
                 bool additive) override
    {
        if (note (circleCall))
            calls.push_back ({ circleCall, { x, y, ringThickness }, radius, colour, filled, additive, 0.0f });
    }

    void glow (const float* points, int count, float thickness, Colour colour) override
    {
        if (note (glowCall))
            calls.push_back ({ glowCall, copy (points, count), thickness, colour, false, true, 0.0f });
    }

    void pixels (const std::uint8_t*, int w, int h, Rect destination, float opacity) override
    {
        if (note (pixelsCall))
            calls.push_back ({ pixelsCall, { destination.x, destination.y, destination.w, destination.h, (float) w,
                                             (float) h },
                               0.0f, {}, false, false, opacity });
    }

    void pushOpacity (float value) override
    {
        if (note (pushOpacityCall))
            calls.push_back ({ pushOpacityCall, {}, 0.0f, {}, false, false, value });
    }

    void popOpacity() override
    {
        if (note (popOpacityCall))
            calls.push_back ({ popOpacityCall, {}, 0.0f, {}, false, false, 0.0f });
    }

    bool measureGrid (Grid&) override
    {
        // Counted but never stored, so ofKind finds nothing for this kind, nor for limitToKept and
        // keepFrame. The false result leaves the grid as the caller passed it.
        note (measureGridCall);
        return false;
    }

    void limitToKept (const Weights&) override { note (limitToKeptCall); }
    void keepFrame() override { note (keepFrameCall); }

    std::vector<const Call*> ofKind (Kind kind) const
    {
        // The pointers lead into calls, so a further stored call, clear or the end of the canvas
        // leaves them dangling. Fetch them once drawing is done.
        std::vector<const Call*> out;
        for (const auto& c : calls)
            if (c.kind == kind)
                out.push_back (&c);
        return out;
    }

    void clear()
    {
        calls.clear();
        counts = {};
    }

private:
    bool note (Kind kind)
    {
        // The count rises even when keepCalls is false; callers build a Call, with its allocation,
        // only on a true result.
        ++counts[(std::size_t) kind];
        return keepCalls;
    }

    static std::vector<float> copy (const float* points, int count)
    {
        // count is in points, not floats: 128 points copy 256 floats. Null or an empty count gives
        // an empty vector.
        return count > 0 && points != nullptr ? std::vector<float> (points, points + count * 2) : std::vector<float> {};
    }

    int canvasWidth;
    int canvasHeight;
};

} // namespace vek::visual::v1::test
