# The plug-in: one library of its classes (the processor, editor and parameters) that every format
# wrapper, the tests and the tools link, so what is tested is what ships.

set(LUMORA_LV2_URI "https://talven.audio/plugins/lumora")  # never change once released

# The LV2 is our own (cmake/Lv2.cmake): JUCE's offers parameters only as patch properties. The
# desktop application is a program of its own (tools/app), not the framework's standalone wrapper.
set(lumora_formats VST3)
if(LUMORA_AAX_SDK)
    juce_set_aax_sdk_path("${LUMORA_AAX_SDK}")
    list(APPEND lumora_formats AAX)
endif()

juce_add_plugin(Lumora
    PRODUCT_NAME "Lumora"
    PLUGIN_NAME "Lumora"
    COMPANY_NAME "Talven"
    COMPANY_WEBSITE "https://talven.audio"
    DESCRIPTION "Lumora"
    BUNDLE_ID "com.Talven.Lumora"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Tlvn
    PLUGIN_CODE O6lt
    FORMATS ${lumora_formats}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Spatial
    AAX_IDENTIFIER com.Talven.Lumora
    AAX_CATEGORY ePlugInCategory_SoundField
    DISABLE_AAX_MULTI_MONO TRUE)

# The plug-in's own classes, compiled once into lumora_core: the shipped plug-ins link it with the
# framework's processors library, the tools and tests with the one that can also host plug-ins.
add_library(lumora_core STATIC
    plugin/CenterExtractor.cpp
    plugin/CentreRule.cpp
    plugin/Correlation.cpp
    plugin/CorrelationMeterComponent.cpp
    plugin/CorrelationMeterThread.cpp
    plugin/Editor.cpp
    plugin/EditorAccessibility.cpp
    plugin/FirstOrderFilter.cpp
    plugin/ParameterTable.cpp
    plugin/Presets.cpp
    plugin/Processor.cpp
    plugin/ProcessorParameters.cpp)
target_include_directories(lumora_core PUBLIC "${CMAKE_SOURCE_DIR}/plugin")
target_link_libraries(lumora_core PUBLIC talven_branding PRIVATE PkgConfig::LUMORA_HWY)

# The per-bin rule's magnitudes must round alike to cancel exactly: no products fused behind its
# back. AVX-512's square-root estimate is another one (14 bits, not 12): the rule stays on the
# SSE and AVX2 code it has always run, so renders keep their bytes. Every x86 target above AVX2
# is left out (lower bits are better targets), whichever a Highway release knows.
set_source_files_properties(plugin/CentreRule.cpp PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS -ffp-contract=off
    COMPILE_DEFINITIONS "HWY_DISABLED_TARGETS=(HWY_AVX2-1)")
# The filter's loops, built for each instruction set by Highway: a file that includes itself.
set_source_files_properties(plugin/FirstOrderFilter.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
lumora_hide_symbols(lumora_core)
lumora_precompile_framework_headers(lumora_core)

# The refined method and its factoriser run offline only: the renderer and the application link
# them, the plug-ins never do.
add_library(lumora_offline STATIC offline/RefinedCentreBlend.cpp offline/RefinedCentreExtractor.cpp)
target_include_directories(lumora_offline PUBLIC "${CMAKE_SOURCE_DIR}/offline")
target_link_libraries(lumora_offline PUBLIC lumora_core talven_offline)
lumora_hide_symbols(lumora_offline)

target_sources(Lumora PRIVATE plugin/PluginEntry.cpp)

# The VST3 offers hosts a processor interface that splits blocks longer than the host prepared
# for; it defines the VST3's own entry point.
target_sources(Lumora_VST3 PRIVATE plugin/Vst3Processor.cpp)
lumora_drop_unreached_code(Lumora_VST3)

target_link_libraries(Lumora PUBLIC lumora_core lumora_processors)
