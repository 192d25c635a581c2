// The module in layers, each a file of its own here so that a program links only the layers it
// uses: this one is the maths and the frame engine, on the framework's core, audio basics and
// DSP alone. The others: talven_utils_processor.cpp (processor base), talven_utils_widgets.cpp
// (widgets and editor base), talven_utils_branding.cpp (branding and the version check) and
// talven_utils_offline.cpp (the factoriser, for offline methods only).
#include "talven_utils.h"

#include "parameters/talven_LogRange.cpp"
#include "dsp/talven_FixedDelay.cpp"
#include "dsp/talven_RealFFT.cpp"
#include "dsp/talven_STFTProcessor.cpp"
