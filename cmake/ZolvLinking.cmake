# How everything links, in one place.
# - Every shared library and plug-in links with no undefined symbol (a missing definition fails
#   the build instead of the first call at run time); plug-ins link against the libraries whose
#   symbols they use. Clang's sanitizers put their run time into the program alone, so the
#   libraries of the fuzz preset are left out of this check.
# - Programs bind every symbol at start (-z now): what the libraries lack stops the program at
#   once, not at the first use of the missing function.
# The test `program_folder_binds` starts every program of the program folder with LD_BIND_NOW=1
# and runs `ldd -r` over every library and plug-in there (cmake/ZolvBindCheck.cmake); programs
# are registered with zolv_program to be started.
if(NOT (ZOLV_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--no-undefined")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,-z,now")
# - Each library and plug-in binds the calls to its own functions to itself
#   (-Bsymbolic-functions): the loader then looks up only the names that cross from one library
#   to another, and a start binds about half as many symbols. No library's function is replaced
#   from outside it (nothing here interposes).
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-Bsymbolic-functions")

# zolv_program(<target> [QUIT_ARGS args...]): a program of the program folder, started by the
# binding test with the arguments that make it end at once.
function(zolv_program target)
    cmake_parse_arguments(A "" "" "QUIT_ARGS" ${ARGN})
    string(REPLACE ";" " " _args "${A_QUIT_ARGS}")
    set_property(GLOBAL APPEND PROPERTY ZOLV_PROGRAMS "${target}=${_args}")
endfunction()

# The binding test, once every target is known (called at the end of the top-level list).
function(zolv_add_binding_test)
    if(NOT ZOLV_BUILD_TESTS OR ZOLV_TSAN_ONLY)
        return()
    endif()
    get_property(_programs GLOBAL PROPERTY ZOLV_PROGRAMS)
    string(REPLACE ";" "|" _programs "${_programs}")
    add_test(NAME program_folder_binds
             COMMAND ${CMAKE_COMMAND} -DDIST=${ZOLV_DIST_DIR} "-DPROGRAMS=${_programs}"
                     -DWORK=${CMAKE_BINARY_DIR}/bindcheck -P ${CMAKE_SOURCE_DIR}/cmake/ZolvBindCheck.cmake)
    set_tests_properties(program_folder_binds PROPERTIES TIMEOUT 300)
endfunction()
