# Two sets of the JUCE modules Lumora uses, each with our own talven_utils module, each compiled
# once into a static library:
#
#   lumora_plugin_modules   what the shipped plug-ins and Standalone link: no plug-in hosting, no
#                           modal loops, no codecs (the plug-in reads no audio files).
#   lumora_tool_modules     what the tools, tests and benchmarks link: the same plus JUCE's VST3
#                           and LV2 hosting (to load the built bundles as a host does) and modal
#                           loops (console programs pump the message loop while they wait).
#
# The module targets are linked privately (so their sources are compiled here only) and their
# include paths and configuration are re-exported to whoever links the set.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMORA_FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(LUMORA_CURL REQUIRED IMPORTED_TARGET libcurl)
# Debian's JUCE uses the system's image, font and audio libraries without declaring all of them.
pkg_check_modules(LUMORA_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 alsa)

find_package(Threads REQUIRED)

juce_add_module("${CMAKE_SOURCE_DIR}/modules/talven_utils")

# The editor's typeface, DejaVu Sans from Debian's fonts-dejavu-core, compiled in at build time.
set(LUMORA_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "DejaVu Sans TrueType file to embed")
juce_add_binary_data(lumora_fonts HEADER_NAME LumoraFonts.h NAMESPACE LumoraFonts SOURCES "${LUMORA_FONT_FILE}")
set_target_properties(lumora_fonts PROPERTIES POSITION_INDEPENDENT_CODE TRUE CXX_VISIBILITY_PRESET hidden)

function(lumora_add_module_set name)
    add_library(${name} STATIC "${CMAKE_SOURCE_DIR}/cmake/EmbeddedFont.cpp")

    target_link_libraries(${name}
        PRIVATE
            talven_utils
            juce::juce_audio_utils
            juce::juce_dsp
            lumora_fonts
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::LUMORA_FFTW
            PkgConfig::LUMORA_CURL
            PkgConfig::LUMORA_SYSTEM
            Threads::Threads
            ${CMAKE_DL_LIBS})

    target_compile_definitions(${name}
        PUBLIC
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=1
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            # Product identity used by the reusable module (name, version texts, update endpoint).
            TALVEN_PRODUCT_NAME="${PROJECT_NAME}"
            TALVEN_PRODUCT_VERSION="${PROJECT_VERSION}"
            ${ARGN}
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)

    target_include_directories(${name}
        INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)

    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

lumora_add_module_set(lumora_plugin_modules
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

lumora_add_module_set(lumora_tool_modules
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_MODAL_LOOPS_PERMITTED=1)
