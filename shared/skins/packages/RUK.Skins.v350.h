#pragma once
// The current package containers: "TUZ3" with version bytes 3, 5 and 6 (the one written).
//
// Layout: magic and version byte, the skin version (version 6 only), a 32-bit seed, the
// details block (int32 length L, 0 < L < 131070, then L scrambled bytes: name, author, info,
// has-preview, the preview as a BMP file, 1 to 4 zero bytes of padding to a multiple of 4), and
// to the end of the file the content: the file table (int32 count; per file name, offset and
// size; then the data area, identical files stored once) deflated with zlib and scrambled.
// Scrambling xors every whole little-endian word with seed xor rukSkinScrambleConstant.
//
// Threading: stateless formats.

#include "shared/skins/packages/RUK.Skins.h"

// A constant of the format, the same for every writer and reader; not a secret.
constexpr Cardinal rukSkinScrambleConstant = 0x5A0C3E17;
constexpr Cardinal rukSkinScrambleKey(Cardinal seed) {
    return seed ^ rukSkinScrambleConstant;
}
// Bounds of what a package may hold: the compressed block, its content, and all files of a
// skin together (identical files stored once may be named many times).
constexpr Int64 rukSkinMaxPackedSize = Int64(256) << 20;
constexpr Int64 rukSkinMaxContentSize = Int64(256) << 20;
constexpr Int64 rukSkinMaxFilesSize = Int64(512) << 20;
constexpr Integer rukSkinMaxDetailsSize = 131069;
constexpr Integer rukSkinMaxFileCount = 65536;

// The base of the scrambled containers.
class TRUKSkinFormatTUZ3 : public TRUKSkinFormat {
    ZOLV_CLASS(TRUKSkinFormatTUZ3, TRUKSkinFormat)
public:
    UnicodeString GetExt() const override { return u".tuz3"; }

    // The file-table form from the stream's position.
    virtual void ContentLoad(TStream* stream, TRUKSkin* skin) const;
    // The file table, deflated, scrambled, appended to the stream.
    virtual void ContentPack(TStream* stream, TRUKSkin* skin, Cardinal seed) const;
    virtual void ContentSave(TStream* stream, TRUKSkin* skin) const;
    // The rest of the stream unscrambled, inflated and read by ContentLoad.
    virtual void ContentUnpack(TStream* stream, TRUKSkin* skin, Cardinal seed) const;
};

class TRUKSkinFormatTUZ3v3 : public TRUKSkinFormatTUZ3 {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v3, TRUKSkinFormatTUZ3)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZ3", 3); }
    void Load(TStream* stream, TRUKSkin* skin) const override;
    // The version, the seed and the details block only.
    void LoadDetails(TStream* stream, TRUKSkinDetails* details) const override;

    virtual TRUKSkinVersion ReadVersion(TStream* stream) const;
    // "<class>.DetailsLoad fails" for a length out of range; a damaged preview is dropped.
    virtual void DetailsLoad(TStream* stream, TRUKSkinDetails* details, Cardinal seed) const;
    // "<class>.DetailsSave fails" when the block would be too long to be read again.
    virtual void DetailsSave(TStream* stream, TRUKSkinDetails* details, Cardinal seed) const;
};

class TRUKSkinFormatTUZ3v5 : public TRUKSkinFormatTUZ3v3 {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v5, TRUKSkinFormatTUZ3v3)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZ3", 5); }
};

class TRUKSkinFormatTUZ3v6 : public TRUKSkinFormatTUZ3v5 {
    ZOLV_CLASS(TRUKSkinFormatTUZ3v6, TRUKSkinFormatTUZ3v5)
public:
    TRUKSkinHeader Header() const override { return TRUKSkinHeader::Create("TUZ3", 6); }
    TRUKSkinVersion ReadVersion(TStream* stream) const override;
    // Writes the skin's own version (callers set 350.1 first) and a seed from the tick count.
    void Save(TStream* stream, TRUKSkin* skin) const override;
    void Save(TStream* stream, TRUKSkin* skin, Cardinal seed) const;
};

void rukRegisterFormatsV350(TRUKSkinManager& manager);
