# Project-wide compile settings and the small helpers every folder uses.

add_compile_definitions(QT_MESSAGELOGCONTEXT QT_NO_FOREACH)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(KESTRANE_WERROR)
    add_compile_options(-Werror)
endif()

if(KESTRANE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# kestrane_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one Qt Test executable and registers it with CTest under <name>.
function(kestrane_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE testsupport Qt5::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    kestrane_test_home(${name})
endfunction()

# kestrane_test_home(<test>)
# The test runs with a home of its own: HOME and the XDG folders point into
# <build>/test-homes/<test>, made empty before the run (by the test
# "test_homes", which every test needs), so that settings and caches of a test
# neither reach the user's home nor outlive the run; after a run, the folder
# shows what the test left. The helpers here call it for each test they
# register; a test registered with a bare add_test() calls it itself
# (scripts/ctest-fresh-home.sh fails the run for one that writes into the home
# ctest was started with).
define_property(GLOBAL PROPERTY KESTRANE_TEST_HOMES BRIEF_DOCS "tests with a home of their own"
                FULL_DOCS "The tests whose home folder the test_homes fixture makes")
function(kestrane_test_home test)
    set(home ${CMAKE_BINARY_DIR}/test-homes/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        HOME=set:${home} XDG_CONFIG_HOME=set:${home}/.config XDG_DATA_HOME=set:${home}/.local/share
        XDG_CACHE_HOME=set:${home}/.cache XDG_STATE_HOME=set:${home}/.local/state XDG_RUNTIME_DIR=set:${home}/run)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED test_homes)
    set_property(GLOBAL APPEND PROPERTY KESTRANE_TEST_HOMES ${test})
endfunction()

# The test behind kestrane_test_home; called once, after every folder.
function(kestrane_add_test_homes)
    get_property(tests GLOBAL PROPERTY KESTRANE_TEST_HOMES)
    list(JOIN tests "\n" names)
    file(WRITE ${CMAKE_BINARY_DIR}/test-homes.txt "${names}\n")
    add_test(NAME test_homes COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR}/test-homes
             -DNAMES=${CMAKE_BINARY_DIR}/test-homes.txt -P ${PROJECT_SOURCE_DIR}/cmake/TestHomes.cmake)
    set_tests_properties(test_homes PROPERTIES FIXTURES_SETUP test_homes)
endfunction()

# kestrane_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(kestrane_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# kestrane_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# The seed corpus lives in corpus/<name> beside the calling CMakeLists.txt. Each
# target is also a CTest test that fuzzes for KESTRANE_FUZZ_SECONDS; new inputs
# go to the build folder, never into the tree. Our own libraries are linked in
# their fuzzing builds (see kestrane_fuzz_twin).
set(KESTRANE_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs under CTest")
function(kestrane_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(libs)
    foreach(lib IN LISTS ARG_LIBS)
        kestrane_fuzz_twin(${lib} lib)
        list(APPEND libs ${lib})
    endforeach()
    target_link_libraries(${name} PRIVATE ${libs})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${KESTRANE_FUZZ_SECONDS} -rss_limit_mb=2048
             ${work} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
    kestrane_test_home(${name})
endfunction()

# kestrane_fuzz_twin(<target> <result variable>)
# The fuzzing build of one of our static libraries, <target>_fuzz: the same
# sources and settings, compiled with libFuzzer's coverage counters so that the
# fuzzer steers by the paths taken in the library and not only in the harness.
# The libraries it links are twinned the same way, so that a fuzz target never
# links both builds of one library. Anything else (Qt, QXmpp) is the result
# unchanged. The tests link the plain builds, which carry no counters.
function(kestrane_fuzz_twin target result)
    set(${result} ${target} PARENT_SCOPE)
    if(NOT TARGET ${target})
        return()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
        return()
    endif()
    set(twin ${target}_fuzz)
    set(${result} ${twin} PARENT_SCOPE)
    if(TARGET ${twin})
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    set(files)
    foreach(source IN LISTS sources)
        if(IS_ABSOLUTE "${source}")
            list(APPEND files ${source})
        else()
            list(APPEND files ${sourceDir}/${source})
        endif()
    endforeach()
    add_library(${twin} STATIC ${files})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS AUTOUIC
                     INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS)
        get_target_property(value ${target} ${property})
        if(value)
            set_property(TARGET ${twin} PROPERTY ${property} ${value})
        endif()
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links) # a library that links nothing reads as links-NOTFOUND
        set(links)
    endif()
    set(twinLinks)
    foreach(link IN LISTS links)
        kestrane_fuzz_twin(${link} link)
        list(APPEND twinLinks ${link})
    endforeach()
    target_link_libraries(${twin} PUBLIC ${twinLinks})
    target_compile_options(${twin} PRIVATE -fsanitize=fuzzer-no-link)
endfunction()

# Adds every child folder of the current source folder that has a CMakeLists.txt,
# so that a new area only needs its own folder.
function(kestrane_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Generated moc code names its method index "_id", which shadows the id type of
# the telemetry loggers; it is compiled without -Wshadow. Call once, after every
# target exists.
function(kestrane_quiet_generated_code)
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${children})
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(automoc ${target} AUTOMOC)
            if(automoc)
                get_target_property(binaryDir ${target} BINARY_DIR)
                set_source_files_properties(${binaryDir}/${target}_autogen/mocs_compilation.cpp
                    TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-shadow)
            endif()
        endforeach()
    endwhile()
endfunction()

# kestrane_add_valgrind_test(<test target>)
# Registers <name>_valgrind: the test program under valgrind, failing on any
# invalid memory access (for code paths inside libraries that the sanitizers do
# not see). Valgrind cannot run a sanitizer build, so with KESTRANE_SANITIZE
# the program is built once more without sanitizers, in <build>/valgrind
# (DWARF 4: the valgrind of Debian 12 does not read what clang writes by default).
define_property(GLOBAL PROPERTY KESTRANE_VALGRIND_TARGETS BRIEF_DOCS "valgrind test targets"
                FULL_DOCS "Test programs built without sanitizers for their valgrind runs")
function(kestrane_add_valgrind_test name)
    find_program(KESTRANE_VALGRIND valgrind REQUIRED)
    if(KESTRANE_SANITIZE)
        file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
        set(program ${CMAKE_BINARY_DIR}/valgrind/${folder}/${name})
        set_property(GLOBAL APPEND PROPERTY KESTRANE_VALGRIND_TARGETS ${name})
    else()
        set(program $<TARGET_FILE:${name}>)
    endif()
    add_test(NAME ${name}_valgrind
             COMMAND ${KESTRANE_VALGRIND} -q --error-exitcode=99 --leak-check=no --num-callers=30
                     --suppressions=${PROJECT_SOURCE_DIR}/scripts/valgrind.supp ${program})
    # The regular-expression JIT's code reads ahead in ways valgrind reports.
    set_tests_properties(${name}_valgrind PROPERTIES TIMEOUT 600 LABELS valgrind
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_REGEXP_JIT=0;KESTRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    kestrane_test_home(${name}_valgrind)
endfunction()

# The build behind kestrane_add_valgrind_test; called once, after every folder.
function(kestrane_add_valgrind_build)
    get_property(targets GLOBAL PROPERTY KESTRANE_VALGRIND_TARGETS)
    if(NOT targets)
        return()
    endif()
    include(ExternalProject)
    set(build_targets)
    foreach(target IN LISTS targets)
        list(APPEND build_targets --target ${target})
    endforeach()
    ExternalProject_Add(valgrind_build
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/valgrind
        DOWNLOAD_COMMAND ""
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                   "-DCMAKE_CXX_FLAGS_DEBUG=-gdwarf-4 -O1" -DKESTRANE_SANITIZE=OFF -DKESTRANE_FUZZ=OFF
                   -DKESTRANE_BENCH=OFF
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${build_targets}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
endfunction()
