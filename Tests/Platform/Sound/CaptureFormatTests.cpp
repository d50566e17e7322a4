// The sample formats the system sound capture reads, and those it turns away.
#include "Source/Platform/SystemAudioSource.h"

#include <gtest/gtest.h>
#include <pulse/sample.h>

TEST (CaptureFormat, AcceptedAndRefusedFormats)
{
    struct Case
    {
        pa_sample_format_t format;
        int code;
    };
    const Case cases[] = {
        { PA_SAMPLE_FLOAT32LE, 0 },  { PA_SAMPLE_S16LE, 1 },     { PA_SAMPLE_S24LE, 2 },
        { PA_SAMPLE_S32LE, 3 },      { PA_SAMPLE_S24_32LE, -1 }, // 24 bits low in 32: not the 32-bit reading
        { PA_SAMPLE_U8, -1 },        { PA_SAMPLE_ALAW, -1 },     { PA_SAMPLE_ULAW, -1 },
        { PA_SAMPLE_FLOAT32BE, -1 }, { PA_SAMPLE_S16BE, -1 },    { PA_SAMPLE_S24BE, -1 },
        { PA_SAMPLE_S32BE, -1 },     { PA_SAMPLE_S24_32BE, -1 }, { PA_SAMPLE_INVALID, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tavelin::platform::captureFormatCode ((int) c.format), c.code) << (int) c.format;
}
