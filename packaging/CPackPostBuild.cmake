# Run by cpack once it made the package (CPACK_POST_BUILD_SCRIPTS). CPack gives a package whose
# libraries lie below /usr/lib (here the private folder /usr/lib/zolv3, which ldconfig never reads)
# a postinst and a postrm that run ldconfig. They are no use, and a package with a postrm stays in
# dpkg's records (as "config-files") after `apt-get remove` until it is purged; so the package is
# made again from its own contents without them.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT _deb MATCHES "\\.deb$")
        continue()
    endif()
    set(_tree "${_deb}.tree")
    file(REMOVE_RECURSE "${_tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${_deb}" "${_tree}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not unpack ${_deb}")
    endif()
    foreach(_script postinst postrm)
        file(READ "${_tree}/DEBIAN/${_script}" _text)
        string(REGEX REPLACE "[ \t\n]+" " " _text "${_text}")
        # Only CPack's own script, nothing else, is dropped.
        if(_text MATCHES "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi ?$")
            file(REMOVE "${_tree}/DEBIAN/${_script}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${_tree}" "${_deb}"
                    OUTPUT_QUIET RESULT_VARIABLE _rc)
    file(REMOVE_RECURSE "${_tree}")
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not make ${_deb} again")
    endif()
endforeach()
