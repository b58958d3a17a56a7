# zolv_add_api_plugin: a plug-in module built the way outside authors build theirs. Included by
# every folder that builds plug-ins on the API (the folders are processed in name order).
include_guard(GLOBAL)

set(ZOLV_SDK_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/plugin-exports.map CACHE INTERNAL "")

# zolv_add_api_plugin(<name> SOURCES ... [C_ONLY] [OUTPUT_DIRECTORY dir] [LINK ...]): a plug-in
# library <dir>/<name>/<name>.so that exports ZOLVPluginGetHeader (and ZOLVPluginGetFileDetails
# when it defines one) and nothing else; on the SDK's helper library unless C_ONLY.
function(zolv_add_api_plugin name)
    cmake_parse_arguments(A "C_ONLY" "OUTPUT_DIRECTORY" "SOURCES;LINK" ${ARGN})
    if(NOT A_OUTPUT_DIRECTORY)
        set(A_OUTPUT_DIRECTORY ${ZOLV_DIST_DIR}/Plugins)
    endif()
    add_library(${name} MODULE ${A_SOURCES})
    if(A_C_ONLY)
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    else()
        target_link_libraries(${name} PRIVATE ZOLV.SDK)
    endif()
    target_link_libraries(${name} PRIVATE ${A_LINK})
    target_link_options(${name} PRIVATE "LINKER:--version-script=${ZOLV_SDK_EXPORTS_MAP}")
    set_target_properties(${name} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name}
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${ZOLV_SDK_EXPORTS_MAP}
        LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIRECTORY}/${name})
endfunction()
