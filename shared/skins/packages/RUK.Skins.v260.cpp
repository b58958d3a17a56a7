/*
 * Registers a TUZ2 format that keeps the inherited length-byte names, through a hook set up during
 * static initialization.
 */
#include "shared/skins/packages/RUK.Skins.v260.h"

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv3)

void rukRegisterFormatsV260(TRUKSkinManager& manager) {
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv3>());
}

namespace {

const bool formatsV260Registered = (rukRegisterSkinManagerExtension(30, &rukRegisterFormatsV260), true);

} // namespace
