#include "shared/skins/packages/RUK.Skins.v260.h"

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv3)

void rukRegisterFormatsV260(TRUKSkinManager& manager) {
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv3>());
}
