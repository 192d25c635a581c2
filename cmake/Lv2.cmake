# The LV2: a native LV2 plug-in of our own around the processor (control ports, the host's enable
# port, latency, an X11 UI), on the LV2 C API from Debian's lv2-dev. Its Turtle description is
# written at build time from the parameter table by lumora-lv2-describe.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMORA_LV2 REQUIRED IMPORTED_TARGET lv2)

set(lumora_lv2_bundle "${CMAKE_BINARY_DIR}/Lumora_artefacts/$<CONFIG>/LV2/Lumora.lv2")

add_executable(lumora-lv2-describe formats/lv2/DescribeBundle.cpp formats/lv2/Lv2Description.cpp)
target_include_directories(lumora-lv2-describe PRIVATE "${CMAKE_SOURCE_DIR}/formats/lv2")
# The parameter table and the presets, on the module's maths: none of the processor.
target_link_libraries(lumora-lv2-describe PRIVATE lumora_core)

# The instance (ports to processor) in a library of its own, for the tests to drive directly.
add_library(lumora_lv2_instance STATIC formats/lv2/Lv2Instance.cpp)
target_include_directories(lumora_lv2_instance PUBLIC "${CMAKE_SOURCE_DIR}/formats/lv2")
target_link_libraries(lumora_lv2_instance PUBLIC lumora_core lumora_processors)
lumora_hide_symbols(lumora_lv2_instance)

add_library(Lumora_LV2 MODULE formats/lv2/Lv2Entry.cpp formats/lv2/Lv2Ui.cpp)
target_link_libraries(Lumora_LV2 PRIVATE lumora_lv2_instance PkgConfig::LUMORA_LV2)
target_compile_definitions(Lumora_LV2 PRIVATE
    JucePlugin_LV2URI="${LUMORA_LV2_URI}")
lumora_hide_symbols(Lumora_LV2)
lumora_drop_unreached_code(Lumora_LV2)
set_target_properties(Lumora_LV2 PROPERTIES
    OUTPUT_NAME Lumora
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY "${lumora_lv2_bundle}")
target_link_options(Lumora_LV2 PRIVATE -Wl,--no-undefined)

add_custom_command(TARGET Lumora_LV2 POST_BUILD
    COMMAND lumora-lv2-describe "${lumora_lv2_bundle}" "${LUMORA_LV2_URI}" "Lumora" "Talven" "https://talven.audio" "${PROJECT_VERSION}"
    COMMENT "Describing the LV2 bundle"
    VERBATIM)
