# format-check: fails when a C++ source of the project is not laid out as .clang-format says.
# `clang-format -i` on the files it names puts them right. Generated files live in the build
# folder and are not looked at.
# The project's folders are those with a CMakeLists.txt of their own (scripts/lint.sh picks them
# the same way); a build folder has none.
file(GLOB rolvan_folder_lists ${PROJECT_SOURCE_DIR}/*/CMakeLists.txt)
set(rolvan_format_sources)
foreach(folder_list IN LISTS rolvan_folder_lists)
    cmake_path(GET folder_list PARENT_PATH folder)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
    list(APPEND rolvan_format_sources ${folder_sources})
endforeach()
list(SORT rolvan_format_sources)

# The layout differs between clang-format releases: the one Debian 12 has decides.
find_program(ROLVAN_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(ROLVAN_CLANG_FORMAT)
    add_custom_target(format-check
        COMMAND ${ROLVAN_CLANG_FORMAT} --dry-run --Werror ${rolvan_format_sources}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Checking the layout of the C++ sources with clang-format"
        VERBATIM)
else()
    add_custom_target(format-check
        COMMAND ${CMAKE_COMMAND} -E echo "format-check needs clang-format (Debian: clang-format)"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
endif()
