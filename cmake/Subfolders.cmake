# add_subfolders(): add_subdirectory() for every subfolder of the current
# source folder that holds a CMakeLists.txt, so a new part of the tree needs
# no edit of its parent.
macro(add_subfolders)
    file(GLOB _tz_parts LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
    foreach(_tz_part ${_tz_parts})
        if(EXISTS "${_tz_part}/CMakeLists.txt")
            add_subdirectory(${_tz_part})
        endif()
    endforeach()
endmacro()

# tz_autogen_tracks_sources(TARGET): with sources gathered by globbing, Ninja
# reruns moc's step only when a file it saw last time changes, so a new
# header would go unseen. Configuring runs again whenever a glob changes;
# when the target's source list differs from the last one, drop the step's
# timestamp so that it runs again.
function(tz_autogen_tracks_sources target)
    get_target_property(sources ${target} SOURCES)
    string(REPLACE ";" "\n" content "${sources}")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    set(previous "")
    if(EXISTS "${list_file}")
        file(READ "${list_file}" previous)
    endif()
    if(NOT previous STREQUAL "${content}\n")
        file(WRITE "${list_file}" "${content}\n")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()
