cmake_minimum_required(VERSION 3.25)
# The binding test (cmake -P): every library and plug-in of the program folder DIST has every
# symbol it uses (`ldd -r` reports none undefined), and every program starts with LD_BIND_NOW=1
# (all symbols bound at start) and ends with its quit arguments. PROGRAMS: "name=args|...";
# an executable of the folder that is not among them fails the test, so none goes unchecked.
set(_failed "")
file(GLOB_RECURSE _libraries ${DIST}/*.so ${DIST}/*.so.*)
list(SORT _libraries)
foreach(_lib IN LISTS _libraries)
    execute_process(COMMAND ldd -r ${_lib} OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0 OR "${_out}${_err}" MATCHES "undefined symbol|not found")
        string(REGEX MATCHALL "[^\n]*(undefined symbol|not found)[^\n]*" _lines "${_out}${_err}")
        list(APPEND _failed "${_lib}: ${_lines}")
    endif()
endforeach()

string(REPLACE "|" ";" _programs "${PROGRAMS}")
set(_known "")
file(REMOVE_RECURSE ${WORK})
foreach(_entry IN LISTS _programs)
    string(FIND "${_entry}" "=" _eq)
    string(SUBSTRING "${_entry}" 0 ${_eq} _name)
    math(EXPR _from "${_eq} + 1")
    string(SUBSTRING "${_entry}" ${_from} -1 _args)
    separate_arguments(_args UNIX_COMMAND "${_args}")
    list(APPEND _known ${_name})
    # A private home and no display or session bus: the program ends on its own.
    set(_home ${WORK}/${_name})
    file(MAKE_DIRECTORY ${_home}/config ${_home}/data ${_home}/cache ${_home}/run ${_home}/tmp)
    file(CHMOD ${_home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY LD_BIND_NOW=1 HOME=${_home}
                XDG_CONFIG_HOME=${_home}/config XDG_DATA_HOME=${_home}/data XDG_CACHE_HOME=${_home}/cache
                XDG_RUNTIME_DIR=${_home}/run TMPDIR=${_home}/tmp DBUS_SESSION_BUS_ADDRESS=unix:path=${_home}/no-bus
                ${DIST}/${_name} ${_args}
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 120)
    if(NOT _rc EQUAL 0)
        list(APPEND _failed "${_name} ${_args}: exit ${_rc}: ${_err}")
    endif()
endforeach()

file(GLOB _files LIST_DIRECTORIES false ${DIST}/*)
foreach(_file IN LISTS _files)
    get_filename_component(_name ${_file} NAME)
    if(IS_DIRECTORY ${_file} OR _name MATCHES "\\.so(\\.|$)" OR NOT EXISTS ${_file})
        continue()
    endif()
    file(READ ${_file} _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46" AND NOT _name IN_LIST _known)
        list(APPEND _failed "${_name}: a program of the folder that is not registered with zolv_program")
    endif()
endforeach()

list(LENGTH _libraries _count)
list(LENGTH _known _started)
if(_failed)
    string(REPLACE ";" "\n" _text "${_failed}")
    message(FATAL_ERROR "unbound symbols or programs that do not start:\n${_text}")
endif()
message(STATUS "${_count} libraries and plug-ins resolve every symbol; ${_started} programs start with LD_BIND_NOW=1")
