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

# tz_autogen_tracks_sources(TARGET): with sources gathered by globbing, a new
# header is not among the files moc's step last saw, and Ninja reruns that
# step only when one of those changes. So the target also holds a generated
# header listing its sources, which changes whenever the list does.
function(tz_autogen_tracks_sources target)
    get_target_property(sources ${target} SOURCES)
    string(REPLACE ";" "\n// " content "${sources}")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h")
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "// Sources of ${target}:\n// ${content}\n")
    target_sources(${target} PRIVATE "${list_file}")
endfunction()
