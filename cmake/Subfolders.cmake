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
