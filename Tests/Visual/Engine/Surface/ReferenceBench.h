#pragma once

#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/ProjectM3Reference.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** An offline GL context and device with a host target, projectM 3 drawing into it at the same size and an
    analyser fed the reference tone: the set-up the benchmarks that run beside projectM share. */
struct ReferenceBench
{
    std::unique_ptr<tavelin::test::GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    std::unique_ptr<projectM> milkdrop;
    std::unique_ptr<FeatureHub> hub = std::make_unique<FeatureHub>();
    AudioAnalyser analyser;
    std::uint32_t host = 0;
    int width = 0, height = 0, frame = 0;
    std::string error;

    // projectM 3's destructor can hang joining its worker thread: it lives until the process ends
    ~ReferenceBench() { (void) milkdrop.release(); }

    bool open (int w, int h)
    {
        if (context == nullptr)
        {
            context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
            if (context == nullptr)
                return false;
            device = render::createGlDevice (render::glLoader(), nullptr, error);
            if (device == nullptr)
                return false;
            analyser.prepare (44100.0);
            analyser.setHub (hub.get(), false);
        }
        if (w != width || h != height)
        {
            width = w;
            height = h;
            device->destroyTarget (host);
            host = 0;
            device->createTarget (host, w, h, render::TextureFormat::Rgba8, 0, 0);
            if (milkdrop == nullptr)
                milkdrop = tavelin::test::makeProjectM3Reference (w, h);
            else
                milkdrop->projectM_resetGL (w, h);
        }
        return true;
    }

    // projectM draws into the host framebuffer the surface draws into
    void bindHost()
    {
        device->saveHostState (width, height);
        device->beginPass (host, nullptr);
    }

    std::vector<float> audio()
    {
        auto samples = tavelin::test::referenceTone (frame++);
        analyser.push (samples.data(), nullptr, (int) samples.size());
        return samples;
    }
};

inline ReferenceBench& referenceBench()
{
    static ReferenceBench b;
    return b;
}

} // namespace vek::visual::v1::test
