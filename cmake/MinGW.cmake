# Cross-compiling for Windows x64 with Debian's MinGW-w64 (the posix thread model, which has
# std::thread and std::mutex). LUMORA_WINDOWS_DEPS is where scripts/build-windows.sh installs the
# libraries it builds for Windows from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(LUMORA_WINDOWS_DEPS "$ENV{LUMORA_WINDOWS_DEPS}" CACHE PATH "The Windows libraries built from Debian's sources")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${LUMORA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)   # the framework's CMake package is the build machine's

# The framework's CMake package is the build machine's (its helper, juceaide, runs here).
file(GLOB lumora_juce_config /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake)
if(lumora_juce_config)
    list(GET lumora_juce_config 0 lumora_juce_config)
    get_filename_component(JUCE_DIR "${lumora_juce_config}" DIRECTORY)
    set(JUCE_DIR "${JUCE_DIR}" CACHE PATH "The framework's CMake package")
endif()

# pkg-config finds the Windows libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "${LUMORA_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# MinGW's GCC aligns the stack to 16 bytes only, and spills AVX registers with aligned moves:
# the assembler turns them into unaligned ones. Everything links statically: the plug-in needs no
# MinGW runtime beside it.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
