# cmake --install (any --prefix) and the Debian package.
#
#   PREFIX/lib/vst3/Lumora.vst3           the VST3            component plugins
#   PREFIX/lib/lv2/Lumora.lv2             the LV2             component plugins
#   PREFIX/share/vst3/presets/Talven/Lumora
#                                         the VST3's presets component plugins
#   PREFIX/bin/lumora                     the application     component programs
#   PREFIX/bin/lumora-render              the renderer        component programs
#   PREFIX/bin/lumora-live                the PipeWire sink   component programs
#   PREFIX/share/systemd/user             its user service    component programs
#   PREFIX/share/applications, icons      desktop entry, icon component programs
#   PREFIX/share/man/man1                 manual pages        component programs (one per program)
#   PREFIX/share/doc/lumora               README, LICENSE     component programs
#
# Hosts look for plug-ins in /usr/lib/vst3 and /usr/lib/lv2 (and ~/.vst3, ~/.lv2), never in the
# multiarch library folder, hence lib/ and not CMAKE_INSTALL_LIBDIR.

set(lumora_artefacts "${CMAKE_BINARY_DIR}/Lumora_artefacts/${CMAKE_BUILD_TYPE}")
set(lumora_packaging "${CMAKE_SOURCE_DIR}/packaging")
set(lumora_man "${CMAKE_BINARY_DIR}/man")

# Every installed program's manual page, made from its own --help text, so the two never disagree.
set(lumora_man_programs lumora lumora-render lumora-live lumora-fftw-wisdom)
set(lumora_man_commands "")
set(lumora_man_pages "")
set(lumora_man_targets "")
foreach(program IN LISTS lumora_man_programs)
    set(target ${program})
    if(program STREQUAL "lumora")
        set(target lumora_app)
    endif()
    list(APPEND lumora_man_commands
        COMMAND $<TARGET_FILE:${target}> --help > "${lumora_man}/${program}.txt"
        COMMAND "${CMAKE_COMMAND}" -DHELP=${lumora_man}/${program}.txt -DOUTPUT=${lumora_man}/${program}.1
                -DNAME=${program} -DVERSION=${PROJECT_VERSION} -P "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
        COMMAND gzip -9nf "${lumora_man}/${program}.1")
    list(APPEND lumora_man_pages "${lumora_man}/${program}.1.gz")
    list(APPEND lumora_man_targets ${target})
endforeach()

add_custom_command(
    OUTPUT ${lumora_man_pages}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${lumora_man}"
    ${lumora_man_commands}
    DEPENDS ${lumora_man_targets} "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
    VERBATIM)
add_custom_target(lumora_man_pages ALL DEPENDS ${lumora_man_pages})

# The changelog, compressed as Debian's policy wants it (a native package: changelog.gz).
add_custom_command(
    OUTPUT "${CMAKE_BINARY_DIR}/changelog.gz"
    COMMAND gzip -9nc "${lumora_packaging}/changelog" > "${CMAKE_BINARY_DIR}/changelog.gz"
    DEPENDS "${lumora_packaging}/changelog")
add_custom_target(lumora_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/changelog.gz")

install(DIRECTORY "${lumora_artefacts}/VST3/Lumora.vst3" DESTINATION lib/vst3 COMPONENT plugins USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${lumora_artefacts}/LV2/Lumora.lv2" DESTINATION lib/lv2 COMPONENT plugins USE_SOURCE_PERMISSIONS)
# Where VST3 hosts on Linux look for a maker's presets of a plug-in (the user's are in ~/.vst3/presets).
install(DIRECTORY "${LUMORA_VST3_PRESETS_DIR}/" DESTINATION share/vst3/presets/Talven/Lumora COMPONENT plugins
        FILES_MATCHING PATTERN "*.vstpreset")

install(TARGETS lumora_app lumora-render lumora-live lumora-fftw-wisdom RUNTIME DESTINATION bin COMPONENT programs)
install(FILES "${lumora_packaging}/lumora.desktop" DESTINATION share/applications COMPONENT programs)
install(FILES "${lumora_packaging}/lumora.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT programs)
install(FILES ${lumora_man_pages} DESTINATION share/man/man1 COMPONENT programs)

# lumora-live's user service, written at install time so that it starts the lumora-live of this
# prefix (/usr for the package, ~/.local for a user's install: both places systemd looks).
install(CODE "set(lumora_service_template \"${lumora_packaging}/lumora-live.service.in\")" COMPONENT programs)
install(CODE [[
    file(READ "${lumora_service_template}" unit)
    string(REPLACE "@BINDIR@" "${CMAKE_INSTALL_PREFIX}/bin" unit "${unit}")
    set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/systemd/user/lumora-live.service")
    message(STATUS "Installing: ${target}")
    file(WRITE "${target}" "${unit}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")   # listed in install_manifest.txt, for uninstalling
]] COMPONENT programs)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION share/doc/lumora COMPONENT programs)

install(FILES "${lumora_packaging}/copyright" "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION share/doc/lumora COMPONENT programs)

# Stripped when installing with --strip, as CPack does for the package (install(TARGETS) strips
# by itself; the bundles are copied as files).
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary lib/lv2/Lumora.lv2/libLumora.so lib/vst3/Lumora.vst3/Contents/x86_64-linux/Lumora.so)
            set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${binary}")
            if(EXISTS "${file}")
                execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${file}")
            endif()
        endforeach()
    endif()
]] COMPONENT programs)

# FFTW wisdom for this machine, made once by the installation (about half a minute): the plug-ins
# and programs of this prefix plan from PREFIX/share/lumora/fftwf-wisdom (a user's install into
# ~/.local writes the user's own). The package makes its own when it is installed (postinst).
install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
        set(wisdom "${CMAKE_INSTALL_PREFIX}/share/lumora/fftwf-wisdom")
        message(STATUS "Measuring FFTW plans for this machine: ${wisdom}")
        execute_process(COMMAND "${CMAKE_INSTALL_PREFIX}/bin/lumora-fftw-wisdom" "${wisdom}" RESULT_VARIABLE failed)
        if(NOT failed)
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${wisdom}")
        endif()
    endif()
]] COMPONENT programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR Talven)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Talven <support@talven.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talven.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/postinst;${CMAKE_SOURCE_DIR}/packaging/postrm")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo centre extraction plug-in (VST3, LV2) and tools")
set(CPACK_PACKAGE_DESCRIPTION "Lumora separates the centre of a stereo signal, what left and right have in
common, such as a voice, a kick or a bass in the middle, from what differs
between them, bin by bin in a short-time spectrum. One Mix control blends from
centre removed through untouched to centre only; a high-pass and a low-pass
band-limit the centre.

This package holds the VST3 and LV2 plug-ins for audio hosts, the application
lumora, which opens, plays and exports songs through it, lumora-render, which
applies the same processing to audio files (WAV, FLAC, AIFF, Ogg, MP3 and
more), and lumora-live, a PipeWire output device that applies it to whatever
the desktop plays.")
include(CPack)
