# zolv_add_resources(<target> <name> <type> <file> [<name> <type> <file> ...])
# Compiles files into <target> as named resources, found at run time through
# rtl::FindResourceData / rtl::LoadResourceData (platform/rtl/Resources.h) with the module's
# handle. <type> is RCDATA, BITMAP, CURSOR, ICON, VERSION, a number, or any other text (a named
# type such as DATA or XML). A BITMAP file loses its 14-byte file header, as the resource
# compiler does. Names are letters, digits and "_.-". The target must be a shared library, a
# module or a program (a static library would drop the registration).
set(ZOLV_RESOURCE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/ZolvResourceGen.cmake)

function(zolv_add_resources target)
    set(_args ${ARGN})
    list(LENGTH _args _n)
    math(EXPR _rem "${_n} % 3")
    if(_n EQUAL 0 OR NOT _rem EQUAL 0)
        message(FATAL_ERROR "zolv_add_resources(${target}): expected <name> <type> <file> triples")
    endif()
    set(_spec "")
    set(_deps "")
    while(_args)
        list(POP_FRONT _args _name _type _file)
        if(NOT _name MATCHES "^[A-Za-z0-9_.-]+$" OR NOT _type MATCHES "^[A-Za-z0-9_.-]+$")
            message(FATAL_ERROR "zolv_add_resources(${target}): bad resource name or type '${_name}' '${_type}'")
        endif()
        if(NOT IS_ABSOLUTE ${_file})
            set(_file ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
        endif()
        string(APPEND _spec "${_name}|${_type}|${_file}\n")
        list(APPEND _deps ${_file})
    endwhile()
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
    set(_specFile ${_dir}/${target}.spec)
    set(_out ${_dir}/${target}_resources.cpp)
    file(GENERATE OUTPUT ${_specFile} CONTENT "${_spec}")
    add_custom_command(
        OUTPUT ${_out}
        COMMAND ${CMAKE_COMMAND} -DSPEC=${_specFile} -DOUT=${_out} -P ${ZOLV_RESOURCE_GENERATOR}
        DEPENDS ${_deps} ${_specFile} ${ZOLV_RESOURCE_GENERATOR}
        COMMENT "Compiling resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${_out})
    # Generated tables stay out of unity batches: each is a translation unit of its own, so a target
    # may have several.
    set_source_files_properties(${_out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# zolv_add_resource_script(<target> <file.rc> [INCLUDE <folders>...])
# Compiles a resource script with the build's own compiler (platform/rc/compiler, zolv_rc) into
# the platform's binary layouts and registers them as <target>'s resources, like
# zolv_add_resources. The script's #include and file names are found beside the file that names
# them, then in the INCLUDE folders and the repository root (so a script includes
# "platform/rc/ScriptDefs.h" for the style names). The build watches every file the script reads;
# an error names file:line and stops the build.
function(zolv_add_resource_script target script)
    cmake_parse_arguments(A "" "" "INCLUDE" ${ARGN})
    if(NOT IS_ABSOLUTE ${script})
        set(script ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    endif()
    get_filename_component(_stem ${script} NAME_WE)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${_stem})
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${_stem}_rc.cpp)
    set(_dep ${_dir}.d)
    set(_includes "")
    foreach(_i IN LISTS A_INCLUDE)
        if(NOT IS_ABSOLUTE ${_i})
            set(_i ${CMAKE_CURRENT_SOURCE_DIR}/${_i})
        endif()
        list(APPEND _includes -I ${_i})
    endforeach()
    list(APPEND _includes -I ${CMAKE_SOURCE_DIR})
    add_custom_command(
        OUTPUT ${_out}
        COMMAND $<TARGET_FILE:zolv_rc> ${_includes} --out ${_dir} --depfile ${_dep} ${_out} ${script}
        COMMAND ${CMAKE_COMMAND} -DSPEC=${_dir}/resources.spec -DOUT=${_out} -P ${ZOLV_RESOURCE_GENERATOR}
        DEPENDS zolv_rc ${script} ${ZOLV_RESOURCE_GENERATOR}
        DEPFILE ${_dep}
        COMMENT "Compiling resource script ${_stem} of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${_out})
    set_source_files_properties(${_out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
