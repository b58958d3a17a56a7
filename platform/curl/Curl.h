#pragma once
// libcurl for the platform's downloads, opened at the first download instead of at the program's
// start (it brings a few dozen libraries with it). zolv::curl::GlobalInit opens it; the
// functions are curl's own, as zolv::curl::api::easy_init for curl_easy_init and so on.

#include "platform/rtl/LateLibrary.h"

#include <curl/curl.h>

namespace zolv::curl::api {

inline rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libcurl.so.4", "libcurl-gnutls.so.4"};
    return library;
}

ZOLV_LATE_FUNCTION_AS(Library(), easy_cleanup, curl_easy_cleanup)
ZOLV_LATE_FUNCTION_AS(Library(), easy_getinfo, curl_easy_getinfo)
ZOLV_LATE_FUNCTION_AS(Library(), easy_init, curl_easy_init)
ZOLV_LATE_FUNCTION_AS(Library(), easy_pause, curl_easy_pause)
ZOLV_LATE_FUNCTION_AS(Library(), easy_perform, curl_easy_perform)
ZOLV_LATE_FUNCTION_AS(Library(), easy_setopt, curl_easy_setopt)
ZOLV_LATE_FUNCTION_AS(Library(), easy_strerror, curl_easy_strerror)
ZOLV_LATE_FUNCTION_AS(Library(), global_init, curl_global_init)
ZOLV_LATE_FUNCTION_AS(Library(), multi_add_handle, curl_multi_add_handle)
ZOLV_LATE_FUNCTION_AS(Library(), multi_cleanup, curl_multi_cleanup)
ZOLV_LATE_FUNCTION_AS(Library(), multi_info_read, curl_multi_info_read)
ZOLV_LATE_FUNCTION_AS(Library(), multi_init, curl_multi_init)
ZOLV_LATE_FUNCTION_AS(Library(), multi_perform, curl_multi_perform)
ZOLV_LATE_FUNCTION_AS(Library(), multi_poll, curl_multi_poll)
ZOLV_LATE_FUNCTION_AS(Library(), multi_remove_handle, curl_multi_remove_handle)
ZOLV_LATE_FUNCTION_AS(Library(), multi_wakeup, curl_multi_wakeup)
ZOLV_LATE_FUNCTION_AS(Library(), slist_append, curl_slist_append)
ZOLV_LATE_FUNCTION_AS(Library(), slist_free_all, curl_slist_free_all)

} // namespace zolv::curl::api
