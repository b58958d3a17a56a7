include(${CMAKE_CURRENT_LIST_DIR}/ZolvResources.cmake)

# Build helpers shared by every folder. Sources are found by glob (CONFIGURE_DEPENDS), so
# adding a file to a folder needs no edit of its CMakeLists.txt.

# Adds every immediate sub-folder that has a CMakeLists.txt.
function(zolv_add_subdirs)
    file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _children)
    foreach(_child IN LISTS _children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt
           AND NOT _child STREQUAL "tests")
            add_subdirectory(${_child})
        endif()
    endforeach()
endfunction()

# zolv_glob_sources(<var> [DIR <dir>]): the .cpp and .c files of a folder (not recursive).
function(zolv_glob_sources var)
    cmake_parse_arguments(A "" "DIR" "" ${ARGN})
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
    list(SORT _src)
    set(${var} ${_src} PARENT_SCOPE)
endfunction()

# zolv_add_tests(<name> [DIR <dir>] [LINK libs...] [LABELS labels...] [TSAN] [TSAN_SKIP files...]
#                [SOURCES extra...] [LOCKS resources...] [SERIAL])
# One test binary for a source folder: <dir>/tests/*.cpp with the common test main.
# TSAN marks the binary for the ThreadSanitizer pass (label "tsan"); TSAN_SKIP names the files of
# tests/ that exercise no threads, left out of that pass's binary (they run in the other pass).
# LOCKS names resources its tests may not share with other tests running at the same time.
# SERIAL runs its tests with no other test beside them (they time the program as a user sees it).
function(zolv_add_tests name)
    if(NOT ZOLV_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "TSAN;SERIAL" "DIR" "LINK;LABELS;SOURCES;LOCKS;TSAN_SKIP" ${ARGN})
    if(ZOLV_TSAN_ONLY AND NOT A_TSAN)
        return()
    endif()
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/tests/*.cpp)
    list(SORT _src)
    if(ZOLV_TSAN_ONLY)
        foreach(_skip IN LISTS A_TSAN_SKIP)
            if(NOT EXISTS ${A_DIR}/tests/${_skip})
                message(FATAL_ERROR "${name}: TSAN_SKIP names ${_skip}, which tests/ does not have")
            endif()
            list(REMOVE_ITEM _src ${A_DIR}/tests/${_skip})
        endforeach()
    endif()
    # The helpers several binaries share come from zolv_test_helpers (testing/), built once.
    set(_src ${_src} ${A_SOURCES})
    list(REMOVE_ITEM _src ${ZOLV_SHARED_TEST_SOURCES})
    add_executable(${name} ${_src})
    target_link_libraries(${name} PRIVATE zolv_testing zolv_test_helpers GTest::gmock ${A_LINK})
    # The sanitizer presets optimise the code under test; the tests' own code, long bodies of
    # assertions, compiles much faster unoptimised and still runs instrumented.
    if(ZOLV_SANITIZE)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    target_compile_definitions(${name} PRIVATE
        ZOLV_TEST_SOURCE_DIR="${A_DIR}/tests"
        ZOLV_DIST_DIR="${ZOLV_DIST_DIR}"
        ZOLV_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}/tests")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             BUILD_RPATH "${ZOLV_DIST_DIR}")
    set(_labels ${A_LABELS})
    if(A_TSAN)
        list(APPEND _labels tsan)
        set_property(GLOBAL APPEND PROPERTY ZOLV_TSAN_TESTS ${name})
    endif()
    if(NOT ZOLV_CTEST_SUITES)
        set(_props TIMEOUT 300)
        if(_labels)
            list(APPEND _props LABELS "${_labels}")
        endif()
        if(A_LOCKS)
            list(APPEND _props RESOURCE_LOCK "${A_LOCKS}")
        endif()
        if(A_SERIAL)
            list(APPEND _props RUN_SERIAL TRUE)
        endif()
        # Parameterised tests are named by their index: printed values can be long or hold
        # addresses, and a name must stay the same from run to run (re-runs of failed tests).
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            NO_PRETTY_VALUES
            DISCOVERY_TIMEOUT 60
            PROPERTIES ${_props})
        return()
    endif()
    # CTest gets one test for each GoogleTest suite, listed when CTest runs
    # (cmake/ZolvTestSuites.cmake); each of its tests has 300 s.
    set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(GENERATE OUTPUT ${_include} CONTENT
"set(ZOLV_SUITES_NAME [==[${name}]==])
set(ZOLV_SUITES_BINARY [==[$<TARGET_FILE:${name}>]==])
set(ZOLV_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(ZOLV_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZOLV_SUITES_LABELS [==[${_labels}]==])
set(ZOLV_SUITES_LOCKS [==[${A_LOCKS}]==])
set(ZOLV_SUITES_SERIAL [==[${A_SERIAL}]==])
set(ZOLV_SUITES_TIMEOUT 300)
set(ZOLV_SUITES_GROUP 20)
include([==[${CMAKE_SOURCE_DIR}/cmake/ZolvTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# zolv_add_helper_program(<name> SOURCES ... [LINK ...]): a small program the tests start.
function(zolv_add_helper_program name)
    if(NOT ZOLV_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LINK})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             BUILD_RPATH "${ZOLV_DIST_DIR}")
endfunction()

# zolv_add_plugin(<name> SOURCES ... [LINK ...]): Plugins/<name>/<name>.so in the program folder.
function(zolv_add_plugin name)
    cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
    add_library(${name} MODULE ${A_SOURCES})
    # The C library is named even by a plug-in that calls only the decoding library (lintian
    # rejects a shared object without it); inside -Wl, so that Debian's g++ driver, which links
    # with --as-needed, cannot drop it.
    target_link_libraries(${name} PRIVATE ${A_LINK} "-Wl,--push-state,--no-as-needed,-lc,--pop-state")
    set_target_properties(${name} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${ZOLV_DIST_DIR}/Plugins/${name}
        BUILD_RPATH "$ORIGIN/../.." INSTALL_RPATH "$ORIGIN/../..")
endfunction()

# zolv_add_bench(<name> SOURCES ... [LINK ...]): a Google Benchmark program in build/bench.
function(zolv_add_bench name)
    if(NOT ZOLV_BUILD_BENCH OR ZOLV_TSAN_ONLY)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main ${A_LINK})
    # The sanitizer builds only check that the benchmarks build (they run optimised, in release).
    if(ZOLV_SANITIZE)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    # Where the corpus scripts are (bench/corpus).
    target_compile_definitions(${name} PRIVATE ZOLV_BENCH_DIR="${PROJECT_SOURCE_DIR}/bench")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
                                             BUILD_RPATH "${ZOLV_DIST_DIR}")
endfunction()

# zolv_add_benches(<prefix> LINK ...): every *Bench.cpp of the calling folder becomes the
# benchmark program <prefix>_<name in lower case>.
function(zolv_add_benches prefix)
    cmake_parse_arguments(A "" "" "LINK" ${ARGN})
    file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
    foreach(_b IN LISTS _benches)
        get_filename_component(_n ${_b} NAME_WE)
        string(REGEX REPLACE "Bench$" "" _n ${_n})
        string(TOLOWER ${_n} _n)
        zolv_add_bench(${prefix}_${_n} SOURCES ${_b} LINK ${A_LINK})
    endforeach()
endfunction()

# zolv_add_fuzz(<name> SOURCES ... [LINK ...] [DEFINES ...] [DEPENDS targets...] [SEEDS dirs...])
# A libFuzzer program in build/<preset>/fuzz, built only by the fuzz preset (clang,
# ZOLV_BUILD_FUZZ) and run by hand. SEEDS are the target's seed folders (relative to the calling
# folder); the inputs that once broke it live in tests/fuzz/crashers/<name without fuzz_>/.
# The test build replays all of them through the same sources as the test <name>_replay, so
# CI keeps every finding fixed without clang.
function(zolv_add_fuzz name)
    cmake_parse_arguments(A "" "" "SOURCES;LINK;DEFINES;DEPENDS;SEEDS" ${ARGN})
    string(REGEX REPLACE "^fuzz_" "" _short ${name})
    set(_inputs "")
    foreach(_d IN LISTS A_SEEDS)
        list(APPEND _inputs ${CMAKE_CURRENT_SOURCE_DIR}/${_d})
    endforeach()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/crashers/${_short})
        list(APPEND _inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/crashers/${_short})
    endif()
    if(ZOLV_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(_exe ${name})
        add_executable(${_exe} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/testing/FuzzLeaks.cpp)
        target_compile_options(${_exe} PRIVATE -fsanitize=fuzzer)
        target_link_options(${_exe} PRIVATE -fsanitize=fuzzer)
        set_property(GLOBAL APPEND PROPERTY ZOLV_FUZZ_TARGETS ${name})
        set(_dir ${CMAKE_BINARY_DIR}/fuzz)
        # The folders a run starts from (scripts/fuzz-run reads them), one a line.
        string(REPLACE ";" "\n" _lines "${_inputs}")
        file(WRITE ${_dir}/${name}.inputs "${_lines}\n")
    elseif(ZOLV_BUILD_TESTS AND NOT ZOLV_TSAN_ONLY AND _inputs)
        set(_exe ${name}_replay)
        add_executable(${_exe} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/testing/FuzzReplay.cpp)
        add_test(NAME ${_exe} COMMAND ${_exe} ${_inputs})
        set_tests_properties(${_exe} PROPERTIES TIMEOUT 300 LABELS fuzz-replay)
        set(_dir ${CMAKE_BINARY_DIR}/tests)
    else()
        return()
    endif()
    target_link_libraries(${_exe} PRIVATE ${A_LINK})
    target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${_exe} PRIVATE ZOLV_DIST_DIR="${ZOLV_DIST_DIR}" ${A_DEFINES})
    if(A_DEPENDS)
        add_dependencies(${_exe} ${A_DEPENDS})
    endif()
    set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_dir} BUILD_RPATH "${ZOLV_DIST_DIR}")
endfunction()

# zolv_add_include_check(<name> TARGET <target> DIR <source folder> [EXCEPT files...]
#                        FORBID regexes...)
# A test that fails when a source of <DIR> compiled into <target> (but the EXCEPT ones) includes a
# header whose path matches one of the regexes (written without '|'): the layering rules the
# build can check.
function(zolv_add_include_check name)
    if(NOT ZOLV_BUILD_TESTS OR ZOLV_TSAN_ONLY OR NOT CMAKE_GENERATOR MATCHES "Ninja")
        return()
    endif()
    cmake_parse_arguments(A "" "TARGET;DIR" "EXCEPT;FORBID" ${ARGN})
    get_target_property(_tsrc ${A_TARGET} SOURCE_DIR)
    get_target_property(_tbin ${A_TARGET} BINARY_DIR)
    file(RELATIVE_PATH _tbin_rel ${CMAKE_BINARY_DIR} ${_tbin})
    if(_tbin_rel)
        set(_tbin_rel "${_tbin_rel}/")
    endif()
    file(GLOB _src ${A_DIR}/*.cpp)
    list(SORT _src)
    set(_sources "")
    foreach(_s IN LISTS _src)
        get_filename_component(_n ${_s} NAME)
        if(NOT _n IN_LIST A_EXCEPT)
            list(APPEND _sources ${_s})
        endif()
    endforeach()
    # The compile flags come from one object of the target: its first unit, or the object of its
    # first source (the target's own file, added before its folders' sources).
    get_target_property(_unity ${A_TARGET} UNITY_BUILD)
    if(_unity)
        set(_object "${_tbin_rel}CMakeFiles/${A_TARGET}.dir/Unity/unity_0_cxx.cxx.o")
    else()
        get_target_property(_tsources ${A_TARGET} SOURCES)
        list(GET _tsources 0 _first)
        if(NOT IS_ABSOLUTE ${_first})
            set(_first ${_tsrc}/${_first})
        endif()
        file(RELATIVE_PATH _rel ${_tsrc} ${_first})
        set(_object "${_tbin_rel}CMakeFiles/${A_TARGET}.dir/${_rel}.o")
    endif()
    # The lists travel as one argument each, '|'-separated.
    string(REPLACE ";" "|" _sources "${_sources}")
    string(REPLACE ";" "|" _forbid "${A_FORBID}")
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DNINJA=${CMAKE_MAKE_PROGRAM} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DOBJECT=${_object} -DCOMPILER=${CMAKE_CXX_COMPILER} "-DSOURCES=${_sources}"
                     "-DFORBID=${_forbid}" -P ${CMAKE_SOURCE_DIR}/cmake/ZolvIncludeCheck.cmake)
endfunction()
