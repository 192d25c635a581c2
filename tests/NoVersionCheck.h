#pragma once

#include <talven_utils/talven_utils.h>

/** Holds the process's version check for its lifetime, marked as already launched, so that no
    strip or editor opened meanwhile makes a request to the maker's site. */
struct NoVersionCheck
{
    NoVersionCheck()    { checker->mLaunched = true; }

    juce::SharedResourcePointer<talven::SharedVersionChecker> checker;
};
