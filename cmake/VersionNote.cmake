# Gives a program file its version note: GetAppVersionStr reads it back from the file on disk,
# so every executable carries the version it was built as.
set(ROLVAN_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionNote.cpp.in)

function(rolvan_add_version_note target version)
    string(REPLACE "." ";" parts "${version}")
    list(LENGTH parts count)
    while(count LESS 4)
        list(APPEND parts 0)
        math(EXPR count "${count} + 1")
    endwhile()
    list(GET parts 0 NOTE_MAJOR)
    list(GET parts 1 NOTE_MINOR)
    list(GET parts 2 NOTE_RELEASE)
    list(GET parts 3 NOTE_BUILD)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
    configure_file(${ROLVAN_VERSION_NOTE_TEMPLATE} ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
