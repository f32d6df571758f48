# Every target of the project links rolvan_options: one place for the language level,
# the warnings and the Qt defines.
add_library(rolvan_options INTERFACE)
target_compile_features(rolvan_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(rolvan_options INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_compile_definitions(rolvan_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)

if(ROLVAN_SANITIZE)
    # Any report must end the process so that CI fails on it.
    set(rolvan_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(rolvan_options INTERFACE ${rolvan_sanitizers})
    target_link_options(rolvan_options INTERFACE ${rolvan_sanitizers})
endif()
