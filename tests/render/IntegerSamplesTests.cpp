#include <gtest/gtest.h>

#include "IntegerSamples.h"
#include "../InstructionSets.h"

#include <array>
#include <vector>

TEST (IntegerSamples, RoundHalfToEvenAndCountClipsOnEveryInstructionSet)
{
    // (value in 16-bit steps, the integer written, whether it counts as clipped)
    struct Case { float steps; int expected; bool clips; };
    const Case cases[] = {
        { 0.0f, 0, false },          { 0.5f, 0, false },          { 1.5f, 2, false },
        { 2.5f, 2, false },          { -0.5f, 0, false },         { -1.5f, -2, false },
        { 0.49999997f, 0, false },   // adding one half first would round this up
        { 32766.5f, 32766, false },  { 32767.5f, 32767, true },   // rounds up to full scale
        { 32768.0f, 32767, true },   { 40000.0f, 32767, true },
        { -32768.0f, -32768, false },{ -32768.5f, -32768, true }, { -50000.0f, -32768, true },
    };
    constexpr int numCases = (int) std::size (cases);

    // Every case in every lane of the vectors and in the plain loop's tail, in both channels.
    constexpr int frames = 3 * 16 + 5;
    std::array<std::vector<float>, 2> channels { std::vector<float> (frames), std::vector<float> (frames) };
    for (int i = 0; i < frames; ++i)
    {
        channels[0][(size_t) i] = cases[i % numCases].steps / 32768.0f;
        channels[1][(size_t) i] = cases[(i + 5) % numCases].steps / 32768.0f;
    }

    std::int64_t expectedClips = 0;
    for (int i = 0; i < frames; ++i)
        expectedClips += (cases[i % numCases].clips ? 1 : 0) + (cases[(i + 5) % numCases].clips ? 1 : 0);

    const float* samples[] = { channels[0].data(), channels[1].data() };

    forEachInstructionSet ([&] (auto)
    {
        std::vector<int> out (2 * frames);
        EXPECT_EQ (lumora::render::toIntegers (samples, 2, frames, 16, out.data()), expectedClips);

        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ (out[2 * (size_t) i], cases[i % numCases].expected * 65536) << "frame " << i;
            ASSERT_EQ (out[2 * (size_t) i + 1], cases[(i + 5) % numCases].expected * 65536) << "frame " << i;
        }
    });
}
