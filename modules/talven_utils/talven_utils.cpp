#include "talven_utils.h"

#include "parameters/talven_LogRange.cpp"
#include "processor/talven_StateBlockCheck.cpp"
#include "processor/talven_MyAudioProcessor.cpp"
#include "dsp/talven_FixedDelay.cpp"
#include "dsp/talven_RealFFT.cpp"
#include "dsp/talven_STFTProcessor.cpp"
