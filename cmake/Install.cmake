# TZ_SERVICE_PLUGINS (the twelve deliverable plugins) is set by plugins/.
#
# Install rules of every deliverable, at the fixed system paths the programs
# look under (with DESTDIR for a staged install), and the Debian packages of
# cpack. Included once, at the end of the top-level CMakeLists.txt, so that
# the rules of targets of every folder stay in one place.
#
# The binaries are installed from their targets (their installed RPATH is
# empty: the system's library folder holds the shared libraries; libnaxo's
# names the folder of Debian's android-libutils); the
# configuration files and catalogues from the build's staging root, which
# already holds them in the installed layout.
# The run command's tree looks under its own staging root on purpose.
if(TESSEL_ZIR_ROOT AND NOT TESSEL_ZIR_ROOT STREQUAL TZ_STAGE_ROOT)
    message(WARNING "TESSEL_ZIR_ROOT is \"${TESSEL_ZIR_ROOT}\": installed programs would look under it, "
                    "not at the system paths; configure an install tree with it empty")
endif()

set(TZ_INSTALL_LIB_DIR "/usr/lib")
set(TZ_INSTALL_PLUGIN_DIR "/usr/lib/tessel-zirarududoz/serivce-plugins")
set(TZ_INSTALL_MODULE_DIR "/usr/lib/ovd-control-center/modules")
set(TZ_INSTALL_DATA_DIR "/usr/share/TesselZIRarududoz")

# Two packages: the program's ("program": the assistant, its plugins,
# libraries and files) and the speech library's ("zsr": the tree's libzsr at
# the system library folder where the speech maker's would be, the wake-up
# engine it runs next to it, and the engine's shipped resource set).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)
install(TARGETS TesselZIRarududoz RUNTIME DESTINATION /usr/bin)
install(TARGETS tessel-system-ability LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR})
install(TARGETS ${TZ_SERVICE_PLUGINS} LIBRARY DESTINATION ${TZ_INSTALL_PLUGIN_DIR})
install(TARGETS assistant-control-plugin LIBRARY DESTINATION ${TZ_INSTALL_MODULE_DIR})
if(TARGET naxo)
    install(TARGETS naxo LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR})
endif()
install(TARGETS zsr LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR} COMPONENT zsr)
if(TARGET dide_wkx)
    install(TARGETS dide_wkx LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR} COMPONENT zsr)
    install(DIRECTORY "${TZ_STAGE_ROOT}/usr/share/TesselZIRarududoz/zsr/res/wkx/"
            DESTINATION "${TZ_INSTALL_DATA_DIR}/zsr/res/wkx" COMPONENT zsr OPTIONAL)
endif()

# Configuration files ("/etc/xdg/TesselZIRarududoz/", the plugins' under
# "/etc/xdg/tessel-zirarududoz-plugins/"), the dialogue defaults and the
# catalogues under "/usr/share/TesselZIRarududoz/".
install(DIRECTORY "${TZ_STAGE_ROOT}/etc/xdg/" DESTINATION /etc/xdg)
install(DIRECTORY "${TZ_STAGE_ROOT}/usr/share/TesselZIRarududoz/" DESTINATION "${TZ_INSTALL_DATA_DIR}"
        PATTERN "zsr" EXCLUDE)

# Each package's copyright file and changelog (gzip -9n, as Debian keeps it).
set(tz_doc_dir "${CMAKE_BINARY_DIR}/package-doc")
file(MAKE_DIRECTORY "${tz_doc_dir}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in" "${tz_doc_dir}/changelog" @ONLY)
foreach(component program zsr)
    if(component STREQUAL "program")
        set(package "tessel-zirarududoz")
    else()
        set(package "libzsr")
    endif()
    install(FILES "${CMAKE_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "/usr/share/doc/${package}"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${component})
    install(CODE "
        set(doc \"\$ENV{DESTDIR}/usr/share/doc/${package}\")
        file(MAKE_DIRECTORY \"\${doc}\")
        execute_process(COMMAND gzip -9nc \"${tz_doc_dir}/changelog\" OUTPUT_FILE \"\${doc}/changelog.gz\"
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR \"gzip could not compress the changelog\")
        endif()
        file(CHMOD \"\${doc}/changelog.gz\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    " COMPONENT ${component})
endforeach()

# The /etc/xdg files are the administrator's to edit: conffiles, so that an
# upgrade asks before replacing a changed one. They are staged at configure
# time, so the list is complete here.
file(GLOB_RECURSE tz_xdg_files LIST_DIRECTORIES false RELATIVE "${TZ_STAGE_ROOT}" "${TZ_STAGE_ROOT}/etc/xdg/*")
list(SORT tz_xdg_files)
set(tz_conffiles "")
foreach(file ${tz_xdg_files})
    string(APPEND tz_conffiles "/${file}\n")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/package-control/conffiles" "${tz_conffiles}")
# The libraries in the system folder: the ldconfig trigger after install and
# removal (cpack's own scripts call ldconfig as well).
file(WRITE "${CMAKE_BINARY_DIR}/package-control/triggers" "activate-noawait ldconfig\n")

# cpack: the two Debian packages. Their dependencies: the packages of the
# libraries the binaries link (dpkg-shlibdeps) and, for the program, the
# speech library's package and the programs the assistant runs, as
# scripts/deps/runtime.build lists them.
file(STRINGS "${CMAKE_SOURCE_DIR}/scripts/deps/runtime.build" tz_runtime_lines REGEX "^[^#]")
set(tz_runtime_packages "")
foreach(line ${tz_runtime_lines})
    string(REGEX MATCH "^[^ \t]+" package "${line}")
    if(package)
        list(APPEND tz_runtime_packages "${package}")
    endif()
endforeach()
string(REPLACE ";" ", " tz_runtime_depends "${tz_runtime_packages}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program zsr)
set(CPACK_PACKAGE_NAME "tessel-zirarududoz")
set(CPACK_PACKAGE_VERSION "${TZ_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TZ_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "tessel-zirarududoz")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Desktop AI Assistant: voice assistant, service plugins and settings module
The assistant of the desktop session: woken by its wake phrase, the dock,
its window or D-Bus, it takes spoken or typed requests, asks the cloud
dialogue service and acts on the desktop through its service plugins.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libzsr (= ${TZ_PACKAGE_VERSION}), ${tz_runtime_depends}")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/package-control/conffiles" "${CMAKE_BINARY_DIR}/package-control/triggers")
set(CPACK_DEBIAN_ZSR_PACKAGE_NAME "libzsr")
set(CPACK_DEBIAN_ZSR_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_ZSR_DESCRIPTION "Speech library of the Desktop AI Assistant: voice wake-up
The assistant's own speech library libzsr in place of the closed speech
SDK's: login and the voice wake-up session, run by the assistant's wake-up
engine (libdide_wkx) on the resource set shipped with it.")
set(CPACK_DEBIAN_ZSR_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/package-control/triggers")
# The package's own shared libraries: dpkg-shlibdeps finds them in the tree
# and names no package for them (libzsr is named by hand above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/system-ability" "${CMAKE_BINARY_DIR}/sdk" "${CMAKE_BINARY_DIR}/wakeup-engine" "${CMAKE_BINARY_DIR}/lib"
    "${CMAKE_BINARY_DIR}/platform/zsr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
include(CPack)
