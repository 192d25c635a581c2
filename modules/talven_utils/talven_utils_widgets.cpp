// The widget kit and the editor base: needs the framework's GUI and, for the editor base, its
// audio processors.
#include "talven_utils.h"

#include "gui/talven_MyLookAndFeel.cpp"
#include "gui/talven_MySlider.cpp"
#include "gui/talven_Buttons.cpp"
#include "editor/talven_UndoManagerSetup.cpp"
#include "editor/talven_GestureUndoRecorder.cpp"
