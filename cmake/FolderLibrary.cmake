# tz_folder_library(NAME SOURCES ... [PUBLIC ...] [PRIVATE ...])
#
# The archive of one source folder: its files named one by one, its own folder
# as its only include directory, and the folders (and libraries) it uses
# linked by name: PUBLIC those its headers need, PRIVATE the rest. A file that
# includes a header of a folder not linked here fails to compile, so the
# layers stay as the links declare them (docs/architecture.md).
function(tz_folder_library NAME)
    cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${NAME} STATIC ${L_SOURCES})
    target_include_directories(${NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()
