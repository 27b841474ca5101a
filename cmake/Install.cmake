# TZ_SERVICE_PLUGINS (the twelve deliverable plugins) is set by plugins/.
#
# Install rules of every deliverable, at the fixed system paths the programs
# look under (with DESTDIR for a staged install), and the Debian package of
# cpack. Included once, at the end of the top-level CMakeLists.txt, so that
# the rules of targets of every folder stay in one place.
#
# The binaries are installed from their targets (their installed RPATH is
# empty: the system's library folder holds the shared libraries); the
# configuration files and catalogues from the build's staging root, which
# already holds them in the installed layout.
if(TESSEL_ZIR_ROOT)
    message(WARNING "TESSEL_ZIR_ROOT is \"${TESSEL_ZIR_ROOT}\": installed programs would look under it, "
                    "not at the system paths; configure an install tree with it empty")
endif()

set(TZ_INSTALL_LIB_DIR "/usr/lib")
set(TZ_INSTALL_PLUGIN_DIR "/usr/lib/tessel-zirarududoz/serivce-plugins")
set(TZ_INSTALL_MODULE_DIR "/usr/lib/ovd-control-center/modules")
set(TZ_INSTALL_DATA_DIR "/usr/share/TesselZIRarududoz")

install(TARGETS TesselZIRarududoz RUNTIME DESTINATION /usr/bin)
install(TARGETS tessel-system-ability LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR})
install(TARGETS ${TZ_SERVICE_PLUGINS} LIBRARY DESTINATION ${TZ_INSTALL_PLUGIN_DIR})
install(TARGETS assistant-control-plugin LIBRARY DESTINATION ${TZ_INSTALL_MODULE_DIR})
if(TARGET naxo)
    install(TARGETS naxo LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR})
endif()
if(TARGET dide_wkx)
    install(TARGETS dide_wkx LIBRARY DESTINATION ${TZ_INSTALL_LIB_DIR})
    install(DIRECTORY "${TZ_STAGE_ROOT}/usr/share/TesselZIRarududoz/zsr/res/wkx/"
            DESTINATION "${TZ_INSTALL_DATA_DIR}/zsr/res/wkx" OPTIONAL)
endif()

# Configuration files ("/etc/xdg/TesselZIRarududoz/", the plugins' under
# "/etc/xdg/tessel-zirarududoz-plugins/"), the dialogue defaults and the
# catalogues under "/usr/share/TesselZIRarududoz/".
install(DIRECTORY "${TZ_STAGE_ROOT}/etc/xdg/" DESTINATION /etc/xdg)
install(DIRECTORY "${TZ_STAGE_ROOT}/usr/share/TesselZIRarududoz/" DESTINATION "${TZ_INSTALL_DATA_DIR}"
        PATTERN "zsr" EXCLUDE)

# cpack: one Debian package of all of it. Its dependencies: the packages of
# the libraries the binaries link (dpkg-shlibdeps) and the programs the
# assistant runs, as scripts/deps/runtime.build lists them.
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
set(CPACK_PACKAGE_NAME "tessel-zirarududoz")
set(CPACK_PACKAGE_VERSION "${TZ_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "TesselZIRarududoz maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop AI Assistant: voice assistant, service plugins and settings module")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own shared libraries, and the closed speech SDK's library
# (the speech maker's, which the package does not carry): dpkg-shlibdeps
# finds them in the tree and names no package for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/system-ability" "${CMAKE_BINARY_DIR}/sdk" "${CMAKE_BINARY_DIR}/wakeup-engine" "${CMAKE_BINARY_DIR}/lib"
    "${CMAKE_BINARY_DIR}/platform/zsr")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${tz_runtime_depends}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
include(CPack)
