# Run by CTest (included from a test binary's <name>_include.cmake) before it runs the tests:
# one CTest test for each GoogleTest suite of the binary, or for a few small suites together,
# which runs their tests in one process (a process start costs far more than most tests). The
# list is made again whenever the binary or this script is newer than it. Each test still gets its own line in the run's log (the common test
# main writes it) and its own time-out (ZOLV_TEST_TIMEOUT).
#   ZOLV_SUITES_BINARY, ZOLV_SUITES_FILE, ZOLV_SUITES_WORKDIR, ZOLV_SUITES_LABELS,
#   ZOLV_SUITES_LOCKS, ZOLV_SUITES_SERIAL (no other test beside them), ZOLV_SUITES_TIMEOUT
#   (seconds for one test), ZOLV_SUITES_GROUP (tests that small suites gather into one process)
if(NOT EXISTS "${ZOLV_SUITES_BINARY}")
    add_test("${ZOLV_SUITES_NAME}_NOT_BUILT" "${ZOLV_SUITES_BINARY}")
    return()
endif()

if(NOT EXISTS "${ZOLV_SUITES_FILE}" OR "${ZOLV_SUITES_BINARY}" IS_NEWER_THAN "${ZOLV_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${ZOLV_SUITES_FILE}")
    execute_process(COMMAND "${ZOLV_SUITES_BINARY}" --gtest_list_tests
                    WORKING_DIRECTORY "${ZOLV_SUITES_WORKDIR}"
                    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 120)
    if(NOT _rc EQUAL 0)
        # One failing test, which shows why when it runs; the list is tried again next time.
        add_test("${ZOLV_SUITES_NAME}_LIST" "${ZOLV_SUITES_BINARY}" --gtest_list_tests)
        return()
    endif()
    set(_content "")
    string(REPLACE ";" "\\;" _out "${_out}")
    string(REPLACE "\n" ";" _lines "${_out}")
    set(_suites "")
    set(_suite "")
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^([^ #][^ ]*)\\.( |$)")
            set(_suite ${CMAKE_MATCH_1})
            list(APPEND _suites ${_suite})
            set(_count_${_suite} 0)
        elseif(_suite AND _line MATCHES "^  ([^ ]+)")
            if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT _suite MATCHES "^DISABLED_")
                math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
            endif()
        endif()
    endforeach()
    # Small suites share a process until it has ZOLV_SUITES_GROUP tests: a start costs more than
    # most tests (sanitized libraries to relocate, the leak check at exit). A group keeps the
    # binary's order and is named by its filter.
    set(_groups "")
    set(_group "")
    set(_group_n 0)
    foreach(_s IN LISTS _suites)
        if(_count_${_s} EQUAL 0)
            continue()
        endif()
        if(_group)
            string(APPEND _group ":${_s}.*")
        else()
            set(_group "${_s}.*")
        endif()
        math(EXPR _group_n "${_group_n} + ${_count_${_s}}")
        if(_group_n GREATER_EQUAL ZOLV_SUITES_GROUP)
            list(APPEND _groups "${_group}=${_group_n}")
            set(_group "")
            set(_group_n 0)
        endif()
    endforeach()
    if(_group)
        list(APPEND _groups "${_group}=${_group_n}")
    endif()
    foreach(_entry IN LISTS _groups)
        string(REGEX MATCH "^(.*)=([0-9]+)$" _m "${_entry}")
        set(_s ${CMAKE_MATCH_1})
        set(_n ${CMAKE_MATCH_2})
        # CTest's own time-out only backs up the per-test one of the test main. Until CTest has
        # timed a run, the entries with the most tests start first, so none of them ends alone.
        math(EXPR _timeout "${ZOLV_SUITES_TIMEOUT} * ${_n} + 120")
        string(APPEND _content
            "add_test([==[${_s}]==] [==[${ZOLV_SUITES_BINARY}]==] [==[--gtest_filter=${_s}]==])\n"
            "set_tests_properties([==[${_s}]==] PROPERTIES WORKING_DIRECTORY [==[${ZOLV_SUITES_WORKDIR}]==]"
            " TIMEOUT ${_timeout} COST ${_n} ENVIRONMENT [==[ZOLV_TEST_TIMEOUT=${ZOLV_SUITES_TIMEOUT}]==]")
        if(ZOLV_SUITES_LABELS)
            string(APPEND _content " LABELS [==[${ZOLV_SUITES_LABELS}]==]")
        endif()
        if(ZOLV_SUITES_LOCKS)
            string(APPEND _content " RESOURCE_LOCK [==[${ZOLV_SUITES_LOCKS}]==]")
        endif()
        if(ZOLV_SUITES_SERIAL)
            string(APPEND _content " RUN_SERIAL TRUE")
        endif()
        string(APPEND _content ")\n")
    endforeach()
    file(WRITE "${ZOLV_SUITES_FILE}" "${_content}")
endif()
include("${ZOLV_SUITES_FILE}")
