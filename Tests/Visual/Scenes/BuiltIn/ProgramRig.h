#pragma once

#include "FrameScript.h"
#include "RecordingDevice.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Frame/FrameBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** A scene's own fragment program on the Mesa device, drawn with scene blocks a test writes itself: the picture
    of states that are slow or impossible to reach through the music. */
class ProgramRig
{
public:
    /** Takes the scene's program text from a recording device and builds it on a desktop GL device. */
    bool open (Scene& scene, const std::string& programName, int width, int height)
    {
        RecordingDevice recorder;
        std::string error;
        if (! scene.createGpu (recorder, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        const auto* recorded = recorder.programNamed (programName);
        if (recorded == nullptr)
        {
            ADD_FAILURE() << "no program " << programName;
            return false;
        }
        fragment = recorded->fragment;
        vertex = recorded->vertex;
        if (! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        render::ProgramDesc desc;
        desc.name = programName.c_str();
        desc.fragment = fragment.c_str();
        desc.vertex = vertex.empty() ? nullptr : vertex.c_str();
        desc.kits = (std::uint8_t) recorded->kits;
        if (! gl.device->createProgram (desc, program, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        w = width;
        h = height;
        target = gl.target (width, height);
        return true;
    }

    ~ProgramRig()
    {
        if (gl.device != nullptr)
        {
            if (program != 0)
                gl.device->destroyProgram (program);
            if (target != 0)
                gl.device->destroyTarget (target);
        }
    }

    /** One frame of the program with the frame values of a still frame and the given scene block. */
    std::vector<std::uint8_t> draw (const std::vector<float>& sceneBlock, float onsetAge = 100.0f)
    {
        return draw (sceneBlock, [] (render::DrawCall&) {}, onsetAge);
    }

    /** The same with the draw call's geometry set by the test: primitive, counts, instances and buffers. */
    std::vector<std::uint8_t> draw (const std::vector<float>& sceneBlock,
                                    const std::function<void (render::DrawCall&)>& geometry, float onsetAge = 100.0f)
    {
        ScriptPlayer player;
        player.step ({}, 1.0f / 60.0f, w, h);
        player.values.onsetAges = { onsetAge, 100.0f, 100.0f, 100.0f };
        FrameBlock frame;
        frame.fill (player.values);
        auto& device = *gl.device;
        const float clear[4] = { 0, 0, 0, 1 };
        device.saveHostState (w, h);
        device.beginPass (target, clear);
        device.uploadBlock (frame.bytes(), FrameBlock::byteSize);
        render::DrawCall call;
        call.program = program;
        call.sceneBlock = sceneBlock.data();
        call.sceneBlockSize = (std::uint32_t) (sceneBlock.size() * sizeof (float));
        geometry (call);
        device.draw (call);
        device.restoreHostState();
        device.finish();
        EXPECT_EQ (device.hadErrors(), 0u);
        return tavelin::test::readTarget (device, target);
    }

    /** Sum of absolute channel differences of two pictures. */
    static long difference (const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
    {
        long sum = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            sum += std::abs ((int) a[i] - (int) b[i]);
        return sum;
    }

    /** The Mesa device, for the buffers a test draws with; valid after open. */
    render::RenderDevice& device() { return *gl.device; }

    int w = 0, h = 0;

private:
    tavelin::test::GlDeviceFixture gl;
    std::string fragment;
    std::string vertex;
    std::uint32_t program = 0;
    std::uint32_t target = 0;
};

} // namespace vek::visual::v1::test
