# tz_add_catalogs(NAME FOR TARGET WHAT TEXT TS file.ts...)
#
# Builds each .ts file of the current folder into a .qm catalog with lrelease
# and stages it in the translations folder under the build's root, where the
# programs and modules look for their catalogs. NAME is the target that builds
# them (part of ALL); TARGET, when given, depends on it.
find_program(TZ_LRELEASE NAMES lrelease-qt5 lrelease PATHS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin REQUIRED)

function(tz_add_catalogs NAME)
    cmake_parse_arguments(C "" "FOR;WHAT" "TS" ${ARGN})
    set(qm_dir "${TZ_STAGE_ROOT}/usr/share/TesselZIRarududoz/translations")
    set(catalogs)
    foreach(ts ${C_TS})
        get_filename_component(base "${ts}" NAME_WE)
        set(qm "${qm_dir}/${base}.qm")
        add_custom_command(OUTPUT "${qm}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${qm_dir}"
            COMMAND ${TZ_LRELEASE} -silent "${CMAKE_CURRENT_SOURCE_DIR}/${ts}" -qm "${qm}"
            DEPENDS "${ts}"
            COMMENT "Building ${C_WHAT} catalog ${base}")
        list(APPEND catalogs "${qm}")
    endforeach()
    add_custom_target(${NAME} ALL DEPENDS ${catalogs})
    if(C_FOR)
        add_dependencies(${C_FOR} ${NAME})
    endif()
endfunction()
