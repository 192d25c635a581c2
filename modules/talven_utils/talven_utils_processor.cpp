// The processor base: needs the framework's audio processors.
#include "talven_utils.h"

#include "processor/talven_StateBlockCheck.cpp"
#include "processor/talven_MyAudioProcessor.cpp"
