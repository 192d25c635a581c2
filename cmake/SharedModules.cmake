# lumora_modules: every JUCE module we use plus our own talven_utils module, compiled once into
# one static library that the plug-in, the tests, the benchmarks and the tools all link.
# The module targets are linked privately (so their sources are compiled here only) and their
# include paths and configuration are re-exported to whoever links lumora_modules.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMORA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(LUMORA_FFTW REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(LUMORA_CURL REQUIRED IMPORTED_TARGET libcurl)
# Debian's JUCE uses the system's image, font and audio libraries without declaring all of them.
pkg_check_modules(LUMORA_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 alsa)

find_package(Threads REQUIRED)

juce_add_module("${CMAKE_SOURCE_DIR}/modules/talven_utils")

# The editor's typeface, DejaVu Sans from Debian's fonts-dejavu-core, compiled in at build time.
set(LUMORA_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "DejaVu Sans TrueType file to embed")
set(lumora_font_source "${CMAKE_BINARY_DIR}/generated/talven_DejaVuSans.cpp")
add_custom_command(OUTPUT "${lumora_font_source}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${LUMORA_FONT_FILE} -DOUTPUT=${lumora_font_source}
            -DNAME=temp_DejaVuSans -DNAMESPACE=talven -P "${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${LUMORA_FONT_FILE}" "${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake"
    COMMENT "Embedding ${LUMORA_FONT_FILE}"
    VERBATIM)

add_library(lumora_modules STATIC "${lumora_font_source}")

target_link_libraries(lumora_modules
    PRIVATE
        talven_utils
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::LUMORA_CODECS
        PkgConfig::LUMORA_FFTW
        PkgConfig::LUMORA_CURL
        PkgConfig::LUMORA_SYSTEM
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(lumora_modules
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Lets console hosts (tools, tests) pump the message loop while waiting for a hosted
        # plug-in's asynchronous notifications, such as a latency change.
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Product identity used by the reusable module (name, version texts, update endpoint).
        TALVEN_PRODUCT_NAME="${PROJECT_NAME}"
        TALVEN_PRODUCT_VERSION="${PROJECT_VERSION}"
    INTERFACE
        $<TARGET_PROPERTY:lumora_modules,COMPILE_DEFINITIONS>)

target_include_directories(lumora_modules
    INTERFACE $<TARGET_PROPERTY:lumora_modules,INCLUDE_DIRECTORIES>)

set_target_properties(lumora_modules PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
