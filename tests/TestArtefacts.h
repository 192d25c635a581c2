#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Writes an image into the build's test-artefacts folder, for a person to look at. */
inline void saveTestArtefact (const juce::Image& image, const char* pngName)
{
    const auto file = juce::File (LUMORA_TEST_ARTEFACTS).getChildFile (pngName);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
