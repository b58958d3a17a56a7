#pragma once
// The containers of the 3.0 family and the TUZ2 container.
//
// "TUZ3" versions 1 and 2 and "TUZP" versions 32 and 33: magic and version byte, a 32-bit seed,
// then to the end the content, deflated and scrambled as in the current format, without a
// version or details block. TUZ3 holds the file table, TUZP the list form (int32 count, then
// per file name, int32 size and the bytes).
//
// The TUZ2 container ("TUZP" versions 30, 3 and 2): magic and version byte, a 71-byte header
// (skin name and author, 32 bytes of ANSI each, 3 bytes not read, the int32 file count at 67),
// then an unscrambled zlib stream of count entries: the file name, int32 size and the bytes.
// Names lose their first "_skin"; "links.system" (64-byte records of link and target name)
// makes copies of files under other names and is dropped.
//
// Details of these packages come from their files: "Info.txt", "Preview.bmp" and "Main.ini".
//
// Threading: stateless formats.

#include "shared/skins/packages/RUK.Skins.v350.h"

// Info, preview, author and name from the files of a package without a details block.
void rukSkinDetailsFromContent(TRUKSkin* skin);

class TRUKSkinFormatTUZ3v2 : public TRUKSkinFormatTUZ3 {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v2, TRUKSkinFormatTUZ3)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZ3", 2); }
    void Load(TStream* stream, TRUKSkin* skin) const override;
    // The skin version this container implies.
    virtual TRUKSkinVersion GetVersion() const { return TRUKSkinVersion::Create(300, 5); }
};

class TRUKSkinFormatTUZ3v1 : public TRUKSkinFormatTUZ3v2 {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v1, TRUKSkinFormatTUZ3v2)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZ3", 1); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(300, 4); }
};

class TRUKSkinFormatTUZPv33 : public TRUKSkinFormatTUZ3v1 {
    ZOLV_CLASS(TRUKSkinFormatTUZPv33, TRUKSkinFormatTUZ3v1)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZP", 33); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(300, 3); }
    // The list form.
    void ContentLoad(TStream* stream, TRUKSkin* skin) const override;
};

class TRUKSkinFormatTUZPv32 : public TRUKSkinFormatTUZPv33 {
    ZOLV_CLASS(TRUKSkinFormatTUZPv32, TRUKSkinFormatTUZPv33)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZP", 32); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(300, 2); }
};

class TRUKSkinFormatTUZ2 : public TRUKSkinFormat {
    ZOLV_CLASS(TRUKSkinFormatTUZ2, TRUKSkinFormat)
public:
    UnicodeString GetExt() const override { return u".tuz2"; }
    void Load(TStream* stream, TRUKSkin* skin) const override;
    virtual TRUKSkinVersion GetVersion() const = 0;
    // A length byte and that many ANSI characters.
    virtual UnicodeString ReadFileName(TStream* stream) const;
    // The smallest number of bytes a file name takes.
    virtual Integer MinFileNameSize() const { return 1; }
};

class TRUKSkinFormatTUZPv30 : public TRUKSkinFormatTUZ2 {
    ZOLV_CLASS(TRUKSkinFormatTUZPv30, TRUKSkinFormatTUZ2)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZP", 30); }
    TRUKSkinVersion GetVersion() const override { return TRUKSkinVersion::Create(300, 0); }
};

void rukRegisterFormatsV300(TRUKSkinManager& manager);
