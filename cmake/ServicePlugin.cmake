# add_service_plugin(NAME SOURCES ... [LIBS ...] [CONFIG file.json]
#                    [OUTPUT_DIR dir] [CONFIG_DIR dir] [SUFFIX .so])
#
# Builds one service plugin as a Qt plugin module. The plugin links its own
# copy of the service-plugin framework (an archive built with hidden
# visibility), so its configuration and intent-factory singletons are private
# to it: nothing but the Qt plugin entry points leaves the module. CONFIG is
# the plugin's JSON settings file, staged beside the build's other system files.
function(add_service_plugin NAME)
    cmake_parse_arguments(P "" "OUTPUT_DIR;CONFIG_DIR;CONFIG;SUFFIX" "SOURCES;LIBS" ${ARGN})
    if(NOT P_OUTPUT_DIR)
        set(P_OUTPUT_DIR "${TZ_PLUGIN_DIR}")
    endif()
    if(NOT P_CONFIG_DIR)
        set(P_CONFIG_DIR "${TZ_PLUGIN_CONFIG_DIR}")
    endif()
    add_library(${NAME} MODULE ${P_SOURCES})
    target_link_libraries(${NAME} PRIVATE sys_semantic ${P_LIBS})
    target_link_options(${NAME} PRIVATE -Wl,--exclude-libs,ALL)
    set_target_properties(${NAME} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY "${P_OUTPUT_DIR}")
    if(P_SUFFIX)
        set_target_properties(${NAME} PROPERTIES SUFFIX "${P_SUFFIX}")
    endif()
    if(P_CONFIG)
        get_filename_component(config_name "${P_CONFIG}" NAME)
        configure_file("${P_CONFIG}" "${P_CONFIG_DIR}/${config_name}" COPYONLY)
    endif()
endfunction()

# tz_plugin_archive(TARGET): a static archive that plugins can link: position
# independent, and with hidden visibility so that each module keeps its own
# private copy of everything in it.
function(tz_plugin_archive target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
