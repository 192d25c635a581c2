// The factoriser, for methods that run offline: never linked into a plug-in.
#include "talven_utils.h"
#include "dsp/talven_NonNegativeFactoriser.h"
#include "dsp/talven_FactoriserKernels.h"

#include "dsp/talven_NonNegativeFactoriser.cpp"
