# The JUCE modules Lumora uses and our own talven_utils, each compiled once, for every target:
#
#   lumora_modules          the framework's modules up to its GUI, audio files and devices, and the
#                           module's maths and frame engine: what every program shares. Nothing in
#                           it needs the framework's audio processors.
#   lumora_processors       juce_audio_processors for the shipped plug-ins and lumora-live, without
#                           plug-in hosting.
#   lumora_hosting_processors
#                           juce_audio_processors once more with JUCE's VST3 and LV2 hosting, for
#                           the tools and tests that load the built bundles as a host does. The
#                           hosting switches change only this module.
#   talven_processor_base, talven_widgets, talven_branding, talven_offline
#                           the module's other layers, one library each (see talven_utils.cpp).
#                           Those on the framework's audio processors leave the choice of the
#                           processors library to the program that links them.
#   lumora_audio_utils      juce_audio_utils, for the application's device and file widgets.
#
# A program links the layers it uses and exactly one of the two processor libraries if any of them
# needs one. The module targets are linked privately (so their sources are compiled here only) and
# their include paths and configuration are re-exported to whoever links the libraries.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMORA_FFTW REQUIRED IMPORTED_TARGET fftw3f)
# Highway: loops written once, compiled for each instruction set, chosen when the program loads.
pkg_check_modules(LUMORA_HWY REQUIRED IMPORTED_TARGET libhwy)
# Debian's JUCE uses the system's image, font and audio libraries without declaring all of them;
# on Windows (cross-built) only the image libraries, and it speaks HTTP through the system's own.
if(WIN32)
    pkg_check_modules(LUMORA_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    set(lumora_http_library "")
else()
    pkg_check_modules(LUMORA_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 alsa)
    pkg_check_modules(LUMORA_CURL REQUIRED IMPORTED_TARGET libcurl)
    set(lumora_http_library PkgConfig::LUMORA_CURL)
endif()

find_package(Threads REQUIRED)

juce_add_module("${CMAKE_SOURCE_DIR}/modules/talven_utils")

# The editor's typeface, DejaVu Sans from Debian's fonts-dejavu-core, compiled in at build time.
set(LUMORA_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "DejaVu Sans TrueType file to embed")
juce_add_binary_data(lumora_fonts HEADER_NAME LumoraFonts.h NAMESPACE LumoraFonts SOURCES "${LUMORA_FONT_FILE}")
set_target_properties(lumora_fonts PROPERTIES POSITION_INDEPENDENT_CODE TRUE CXX_VISIBILITY_PRESET hidden)

# Takes a module's sources out of its target, which every module that depends on it would
# otherwise compile again, and gives them back in `out` if one is named: the libraries below
# compile them.
function(lumora_take_module_sources module)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|mm)$")
    list(FILTER sources EXCLUDE REGEX "\\.(cpp|mm)$")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${sources})
    if(ARGC GREATER 1)
        set(${ARGV1} ${compiled} PARENT_SCOPE)
    endif()
endfunction()

lumora_take_module_sources(juce_audio_processors lumora_processor_sources)
lumora_take_module_sources(juce_audio_utils lumora_audio_utils_sources)
lumora_take_module_sources(talven_utils)   # one file a layer, each named below
set(talven_root "${CMAKE_SOURCE_DIR}/modules/talven_utils")

# A target of many sources parses the framework's headers once for all of them, not in each.
# (For a target of a few sources, making the header costs more than it saves.)
function(lumora_precompile_framework_headers target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <talven_utils/talven_utils.h>
        ${ARGN})
endfunction()

# Our libraries end up in the plug-ins' shared objects: position-independent, every symbol hidden,
# and each function and datum in a section of its own, so that the plug-ins' linker can leave out
# what they never reach (lumora_drop_unreached_code).
function(lumora_hide_symbols target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

# A shipped binary keeps only the code and data its exported entry points and static
# constructors reach.
function(lumora_drop_unreached_code target)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
endfunction()

# Files of Highway loops (they include themselves once per instruction set, so each is a file of
# its own). Each loop's rounding is written out: the compiler may fuse no multiply and add of
# theirs where the instruction set has FMA.
function(lumora_add_vector_kernels target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -ffp-contract=off)
    target_link_libraries(${target} PRIVATE PkgConfig::LUMORA_HWY)
endfunction()

add_library(lumora_modules STATIC "${talven_root}/talven_utils.cpp")
lumora_add_vector_kernels(lumora_modules "${talven_root}/dsp/talven_VectorKernels.cpp")

target_link_libraries(lumora_modules
    PRIVATE
        talven_utils
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::LUMORA_FFTW
        ${lumora_http_library}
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
    # Windows hosts only the VST3 (the test host's).
    set(lv2_hosting ${hosting})
    if(WIN32)
        set(lv2_hosting 0)
    endif()
    target_compile_definitions(${name} PUBLIC JUCE_PLUGINHOST_VST3=${hosting} JUCE_PLUGINHOST_LV2=${lv2_hosting})
    # The module's own sources include their headers by paths relative to the modules folder.
    target_include_directories(${name} PRIVATE "${JUCE_MODULES_DIR}")
    lumora_hide_symbols(${name})
endfunction()

lumora_add_processors(lumora_processors 0)
lumora_add_processors(lumora_hosting_processors 1)

# One library per layer of the module, on the layers below it.
function(lumora_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;LINK")
    add_library(${name} STATIC ${layer_SOURCES})
    target_link_libraries(${name} PUBLIC ${layer_LINK})
    target_include_directories(${name} PRIVATE "${JUCE_MODULES_DIR}")
    lumora_hide_symbols(${name})
endfunction()

lumora_add_layer(talven_processor_base SOURCES "${talven_root}/talven_utils_processor.cpp" LINK lumora_modules)
lumora_add_layer(talven_widgets
    SOURCES "${talven_root}/talven_utils_widgets.cpp" "${CMAKE_SOURCE_DIR}/cmake/EmbeddedFont.cpp"
    LINK talven_processor_base)
target_link_libraries(talven_widgets PRIVATE lumora_fonts)
lumora_add_layer(talven_branding SOURCES "${talven_root}/talven_utils_branding.cpp" LINK talven_widgets)
lumora_add_layer(talven_offline SOURCES "${talven_root}/talven_utils_offline.cpp" LINK lumora_modules)
lumora_add_vector_kernels(talven_offline "${talven_root}/dsp/talven_FactoriserKernels.cpp")
lumora_add_layer(lumora_audio_utils SOURCES ${lumora_audio_utils_sources} LINK lumora_modules)
