# The Windows build (cross-built on Debian by scripts/build-windows.sh): the VST3 from the same
# sources as on Linux, the host the Wine tests run it in, and the zip a Windows user unpacks.

set(lumora_vst3_bundle "${CMAKE_BINARY_DIR}/Lumora_artefacts/$<CONFIG>/VST3/Lumora.vst3")

# The host of the sample-for-sample comparison with the Linux VST3 (built there too).
add_executable(lumora-vst3-host tools/vst3host/main.cpp)
target_link_libraries(lumora-vst3-host PRIVATE lumora_hosting_processors)
set_target_properties(lumora-vst3-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

# Measured FFT plans for a Windows machine, for weighing them against estimated ones (not shipped).
add_executable(lumora-fftw-wisdom tools/wisdom/main.cpp)
target_link_libraries(lumora-fftw-wisdom PRIVATE lumora_modules)
set_target_properties(lumora-fftw-wisdom PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

# Lumora-VERSION-windows-x64.zip, to unpack into C:\Program Files\Common Files\VST3: the bundle,
# with the licence and the notices of what is built in among its resources, and the README beside
# it.
set(lumora_zip_name "Lumora-${PROJECT_VERSION}-windows-x64")
set(lumora_zip_stage "${CMAKE_BINARY_DIR}/zip")
set(lumora_zip_resources "${lumora_zip_stage}/Lumora.vst3/Contents/Resources")
add_custom_target(lumora_windows_zip
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${lumora_zip_stage}" "${CMAKE_BINARY_DIR}/${lumora_zip_name}.zip"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${lumora_vst3_bundle}" "${lumora_zip_stage}/Lumora.vst3"
    COMMAND "${CMAKE_STRIP}" "${lumora_zip_stage}/Lumora.vst3/Contents/x86_64-win/Lumora.vst3"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/LICENSE" "${lumora_zip_resources}/LICENSE.txt"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt" "${lumora_zip_resources}/THIRD-PARTY.txt"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/packaging/windows/README.txt" "${lumora_zip_stage}/Lumora README.txt"
    COMMAND "${CMAKE_COMMAND}" -E chdir "${lumora_zip_stage}"
            "${CMAKE_COMMAND}" -E tar cf "${CMAKE_BINARY_DIR}/${lumora_zip_name}.zip" --format=zip Lumora.vst3 "Lumora README.txt"
    DEPENDS Lumora_VST3
    VERBATIM)
