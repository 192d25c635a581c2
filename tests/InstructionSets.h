#pragma once

#include <hwy/targets.h>

#include <gtest/gtest.h>

/** Runs `body` once for every instruction set this processor has that our Highway code is built
    for, the plain code included, each as if it were the best the processor had; the real choice
    is back afterwards. */
template <typename Body>
void forEachInstructionSet (Body&& body)
{
    struct RestoreTargets
    {
        ~RestoreTargets()
        {
            hwy::SetSupportedTargetsForTest (0);
            hwy::GetChosenTarget().Update (hwy::SupportedTargets());
        }
    } restore;

    const auto supported = hwy::SupportedTargets();

    for (const auto target : { HWY_SCALAR, HWY_EMU128, HWY_SSSE3, HWY_SSE4, HWY_AVX2, HWY_AVX3 })
    {
        if ((supported & target) == 0)
            continue;

        hwy::SetSupportedTargetsForTest (target);
        hwy::GetChosenTarget().Update (hwy::SupportedTargets());
        SCOPED_TRACE (hwy::TargetName (target));
        body (target);
    }
}
