#pragma once
// The TUZ2 container of the 2.11 skins: "TUZP" version 2, names in 32-byte zero-padded fields.

#include "shared/skins/packages/RUK.Skins.v300.h"

class TRUKSkinFormatTUZPv2 : public TRUKSkinFormatTUZ2 {
    ZOLV_CLASS(TRUKSkinFormatTUZPv2, TRUKSkinFormatTUZ2)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZP", 2); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(211, 0); }
    UnicodeString ReadFileName(TStream* stream) const override;
    Integer MinFileNameSize() const override { return 32; }
};

void rukRegisterFormatsV211(TRUKSkinManager& manager);
