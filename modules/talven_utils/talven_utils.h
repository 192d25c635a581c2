/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 talven_utils
  vendor:             Talven
  version:            1.0.1
  name:               Talven utilities
  description:        Processor and editor bases, frame engine, click-free switch, parameter
                      helpers, widget kit and branding shared by Talven plug-ins.
  license:            GPL
  minimumCppStandard: 17
  dependencies:       juce_audio_processors, juce_gui_basics

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define TALVEN_UTILS_H_INCLUDED

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The build names the product once; the module's fixed answers and texts come from here.
#ifndef TALVEN_PRODUCT_NAME
 #define TALVEN_PRODUCT_NAME "Lumora"
#endif
#ifndef TALVEN_PRODUCT_VERSION
 #define TALVEN_PRODUCT_VERSION "1.0.1"
#endif

#include "parameters/talven_NumberText.h"
#include "parameters/talven_LogRange.h"
#include "parameters/talven_FrequencyText.h"
#include "branding/talven_VersionChecker.h"
#include "processor/talven_MyAudioProcessor.h"
#include "dsp/talven_AlignedBuffer.h"
#include "dsp/talven_RealFFT.h"
#include "dsp/talven_StereoToMonoStage.h"
#include "dsp/talven_STFTProcessor.h"
#include "dsp/talven_BypassProcessor.h"
#include "dsp/talven_FixedDelay.h"
#include "dsp/talven_NonFinite.h"
#include "dsp/talven_VectorKernels.h"
#include "gui/talven_MyColours.h"
#include "gui/talven_EmbeddedData.h"
#include "gui/talven_MyLookAndFeel.h"
#include "gui/talven_MySlider.h"
#include "gui/talven_Buttons.h"
#include "branding/talven_BrandingPrefab.h"
#include "editor/talven_UndoManagerSetup.h"
#include "editor/talven_GestureUndoRecorder.h"
#include "editor/talven_AttachmentManager.h"
#include "editor/talven_MyAudioProcessorEditor.h"
#include "processor/talven_StateBlockCheck.h"
