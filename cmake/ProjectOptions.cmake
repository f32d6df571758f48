# The build's options, all of them (-DNAME=VALUE or a preset).
option(ROLVAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ROLVAN_HARDENING
    "Harden the programs: stack protector, _FORTIFY_SOURCE, libstdc++ assertions, full RELRO" OFF)
option(ROLVAN_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" ON)
option(ROLVAN_TESTS "Build the tests" ON)
option(ROLVAN_RELEASE "A build for cafes: kuvo must trust the maker's update key, never a test key"
    OFF)
option(ROLVAN_FUZZ "Build the libFuzzer targets of tests/fuzz (Clang; implies the sanitizers)" OFF)
set(ROLVAN_DATA_FOLDER "" CACHE STRING
    "Where an installation keeps List.ini and the other files; empty: beside the programs")
option(ROLVAN_TEST_BUILD "Build for the test LAN: PcType \"test\" and the console's test button" OFF)
# The key whose signature kuvo accepts for update packages.
set(ROLVAN_UPDATE_PUBLIC_KEY "" CACHE FILEPATH
    "PEM file of the Ed25519 public key that kuvo trusts for update packages")
option(ROLVAN_UPDATE_TEST_KEY
    "Without ROLVAN_UPDATE_PUBLIC_KEY, make a key pair in the build folder and trust it (tests)" ON)

# Every target of the project links rolvan_options: one place for the language level,
# the warnings, the Qt defines, the sanitizers and the hardening.
add_library(rolvan_options INTERFACE)
target_compile_features(rolvan_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(rolvan_options INTERFACE -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Wcast-qual -Wformat=2
    -Wextra-semi
    # GCC only: Clang does not know it.
    $<$<CXX_COMPILER_ID:GNU>:-Wuseless-cast>)
target_compile_definitions(rolvan_options INTERFACE
    # Qt's connect() refuses a slot whose argument would narrow the signal's.
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    # Nothing that Qt 6.4 already calls deprecated: the way off it is known today.
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)

# lld links the programs, more than fifty with the tests, in less than half of GNU ld's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ROLVAN_HAVE_LLD)
if(ROLVAN_HAVE_LLD)
    target_link_options(rolvan_options INTERFACE -fuse-ld=lld)
endif()

if(ROLVAN_SANITIZE OR ROLVAN_FUZZ)
    # Any report must end the process so that CI fails on it.
    set(rolvan_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    if(ROLVAN_FUZZ)
        if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            message(FATAL_ERROR "ROLVAN_FUZZ needs Clang, whose libFuzzer drives the fuzz targets")
        endif()
        # Coverage hooks everywhere; only the fuzz programs link libFuzzer's main().
        list(APPEND rolvan_sanitizers -fsanitize=fuzzer-no-link)
    endif()
    # -O1 with line tables only, as the sanitizers' and libFuzzer's guides advise: a report still
    # names file and line, and a build takes half the compiler's time of -O2 -g.
    target_compile_options(rolvan_options INTERFACE ${rolvan_sanitizers} -O1 -g1)
    target_link_options(rolvan_options INTERFACE ${rolvan_sanitizers})
endif()

if(ROLVAN_HARDENING)
    # The server reads datagrams from every PC of the LAN: overflows should end it rather than
    # run on, and its relocations and stack should be out of an attacker's reach.
    include(CheckCXXSourceCompiles)
    # Level 3 also checks sizes known only at run time; it needs the compiler's
    # __builtin_dynamic_object_size (GCC 12, Clang 9) and glibc 2.34.
    check_cxx_source_compiles([=[
        #include <features.h>
        #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size) \
            || !__GLIBC_PREREQ(2, 34)
        #error no _FORTIFY_SOURCE=3
        #endif
        int main() {}
        ]=] ROLVAN_HAVE_FORTIFY_SOURCE_3)
    if(ROLVAN_HAVE_FORTIFY_SOURCE_3)
        set(fortify_level 3)
    else()
        set(fortify_level 2)
    endif()
    message(STATUS "Hardened build: _FORTIFY_SOURCE=${fortify_level}")
    target_compile_options(rolvan_options INTERFACE
        -fstack-protector-strong -fstack-clash-protection -fcf-protection
        # The fortified functions exist only in optimised code; without optimisation glibc warns,
        # which -Werror would turn into an error. A compiler default is replaced, not redefined.
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=${fortify_level}>)
    target_compile_definitions(rolvan_options INTERFACE _GLIBCXX_ASSERTIONS)
    target_link_options(rolvan_options INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
