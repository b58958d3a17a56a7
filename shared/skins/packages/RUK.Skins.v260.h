#pragma once
// The TUZ2 container of the 2.6 skins: "TUZP" version 3, names with a length byte.

#include "shared/skins/packages/RUK.Skins.v300.h"

class TRUKSkinFormatTUZPv3 : public TRUKSkinFormatTUZ2 {
    ZOLV_CLASS(TRUKSkinFormatTUZPv3, TRUKSkinFormatTUZ2)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZP", 3); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(260, 0); }
};

void rukRegisterFormatsV260(TRUKSkinManager& manager);
