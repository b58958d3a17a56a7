/*
 * Looks up the embedded skin package by resource name on each call.
 */
#include "resources/skins/ZOLV.BuiltinSkin.h"

rtl::ResourceData ZOLVBuiltinSkinData() {
    rtl::ResourceData data;
    if (!rtl::FindResourceData(HInstance(), u"SKIN", RT_RCDATA, data)) return {};
    return data;
}
