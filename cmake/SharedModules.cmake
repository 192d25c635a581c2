# The JUCE modules Lumora uses and our own talven_utils, each compiled once, for every target:
#
#   lumora_modules          every module but juce_audio_processors: what the plug-ins, the tools,
#                           the tests and the benchmarks share.
#   lumora_processors       juce_audio_processors for the shipped plug-ins and lumora-live, without
#                           plug-in hosting.
#   lumora_hosting_processors
#                           juce_audio_processors once more with JUCE's VST3 and LV2 hosting, for
#                           the tools and tests that load the built bundles as a host does. The
#                           hosting switches change only this module.
#
# A program links lumora_modules and exactly one of the two processor libraries. The module
# targets are linked privately (so their sources are compiled here only) and their include paths
# and configuration are re-exported to whoever links the libraries.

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

# juce_audio_processors' sources come out of its module target, which every module that depends
# on it would otherwise compile again; the two processor libraries compile them instead.
get_target_property(lumora_processor_sources juce_audio_processors INTERFACE_SOURCES)
list(FILTER lumora_processor_sources INCLUDE REGEX "\\.(cpp|mm)$")
get_target_property(lumora_processor_headers juce_audio_processors INTERFACE_SOURCES)
list(FILTER lumora_processor_headers EXCLUDE REGEX "\\.(cpp|mm)$")
set_property(TARGET juce_audio_processors PROPERTY INTERFACE_SOURCES ${lumora_processor_headers})

# A target of many sources parses the framework's headers once for all of them, not in each.
# (For a target of a few sources, making the header costs more than it saves.)
function(lumora_precompile_framework_headers target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <talven_utils/talven_utils.h>
        ${ARGN})
endfunction()

function(lumora_hide_symbols target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

add_library(lumora_modules STATIC "${CMAKE_SOURCE_DIR}/cmake/EmbeddedFont.cpp")

target_link_libraries(lumora_modules
    PRIVATE
        talven_utils
        juce::juce_audio_utils
        lumora_fonts
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::LUMORA_FFTW
        PkgConfig::LUMORA_CURL
        PkgConfig::LUMORA_SYSTEM
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(lumora_modules
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Console programs pump the message loop themselves (lumora::runMessageLoopFor).
        JUCE_MODAL_LOOPS_PERMITTED=0
        # Product identity used by the reusable module (name, version texts, update endpoint).
        TALVEN_PRODUCT_NAME="${PROJECT_NAME}"
        TALVEN_PRODUCT_VERSION="${PROJECT_VERSION}"
    INTERFACE
        $<TARGET_PROPERTY:lumora_modules,COMPILE_DEFINITIONS>)

target_include_directories(lumora_modules
    INTERFACE $<TARGET_PROPERTY:lumora_modules,INCLUDE_DIRECTORIES>)

lumora_hide_symbols(lumora_modules)

function(lumora_add_processors name hosting)
    add_library(${name} STATIC ${lumora_processor_sources})
    target_link_libraries(${name} PUBLIC lumora_modules)
    target_compile_definitions(${name} PUBLIC JUCE_PLUGINHOST_VST3=${hosting} JUCE_PLUGINHOST_LV2=${hosting})
    # The module's own sources include their headers by paths relative to the modules folder.
    target_include_directories(${name} PRIVATE "${JUCE_MODULES_DIR}")
    lumora_hide_symbols(${name})
endfunction()

lumora_add_processors(lumora_processors 0)
lumora_add_processors(lumora_hosting_processors 1)
