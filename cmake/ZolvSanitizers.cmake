# Sanitizer builds: the test preset uses address+undefined, the tsan preset thread.
if(ZOLV_SANITIZE)
    string(REPLACE ";" "," _zolv_san "${ZOLV_SANITIZE}")
    add_compile_options(-fsanitize=${_zolv_san} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${_zolv_san})
    if("undefined" IN_LIST ZOLV_SANITIZE)
        # A UB report must fail the test, not scroll by.
        add_compile_options(-fno-sanitize-recover=undefined -fno-sanitize=vptr)
    endif()
endif()
