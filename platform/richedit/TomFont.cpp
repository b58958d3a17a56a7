// The text object model's character format of a range (ITextFont).

#include "platform/richedit/RichEditInternal.h"
#include "platform/richedit/TomShared.h"

#include <cmath>

namespace richedit {

// ---- Character format of a range.

TomFont::TomFont(TomRange* range) : range_(range) {
    // Keeps the range alive as long as the font, so a client may release its range and go on using
    // the font. The destructor gives this reference back.
    range_->AddRef();
}

// Makes a detached font: range_ stays null, which the other methods test to tell it from a live
// one. A bit in mask says that the matching field of values is known.
TomFont::TomFont(const CHARFORMAT2W& values, DWORD mask) : values_(values), mask_(mask) {}

TomFont::~TomFont() {
    if (range_) range_->Release();
}

HRESULT TomFont::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    // All three identifiers get the same pointer, which keeps the COM rule that an object has one
    // identity.
    if (iid == IUnknown::IID || iid == IDispatch::IID || iid == ITextFont::IID) {
        *obj = static_cast<ITextFont*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

Integer TomFont::AddRef() noexcept {
    return ++refs_;
}

Integer TomFont::Release() noexcept {
    // The count is copied first because no member may be read after delete this.
    Integer left = --refs_;
    if (left == 0) delete this;
    return left;
}

// The one source of values for the getters, for either kind of font. A bit clear in mask means the
// attribute is mixed or unknown and its field in f must not be used. Returns false only for a live
// font whose text services are gone.
bool TomFont::Read(CHARFORMAT2W& f, DWORD& mask) const {
    if (!range_) {
        f = values_;
        mask = mask_;
        return true;
    }
    TextServices* s = range_->Services();
    if (!s) return false;
    const LONG a = range_->Start(), b = range_->End();
    if (a == b) {
        // An insertion point: what typing there would give (the selection) or the character there.
        f = range_->IsSelection() ? s->Resolve(s->InsertionFormat(a)).cf : s->FormatAt(a).cf;
        // At a single position nothing can differ, so every attribute counts as known.
        mask = CFM_ALL2;
    } else {
        // Takes a start and a length, so a range from 4 to 9 passes 4 and 5. The mask comes back
        // with the attributes that are uniform over it.
        f = s->CharFormatOf(a, b - a, &mask);
    }
    return true;
}

// The one way out for the setters. Only the attributes named in mask are applied; other fields of
// f may stay zero without harm.
HRESULT TomFont::Write(const CHARFORMAT2W& f, DWORD mask) {
    if (!range_) {
        // A detached font merges the named fields into its own values and adds their bits, so
        // attributes set one after another pile up.
        MergeChar(values_, f, mask);
        mask_ |= mask;
        return S_OK;
    }
    TextServices* s = range_->Services();
    if (!s) return CO_E_RELEASED;
    return Guarded([&] {
        TextServices::Scope scope(*s);
        const LONG a = range_->Start(), b = range_->End();
        if (a == b) {
            // An empty plain range has no text to format and no typing format to hold, so nothing
            // changes, and S_FALSE says so without being an error.
            if (!range_->IsSelection()) return S_FALSE;
            s->SetInsertFormat(f, mask);
        } else {
            // The last argument is true only for the selection when it reaches the end of the
            // text: with a length of 10, a selection from 6 to 10 passes true, a plain range from
            // 6 to 10 false.
            s->SetCharFormat(a, b - a, f, mask, b == s->Length() && range_->IsSelection());
        }
        return S_OK;
    });
}

// One bit serves both as mask and as value, since for the effects passed here the CFE_ bit is also
// part of the CFM_ mask.
HRESULT TomFont::GetEffect(DWORD effect, LONG* value) const {
    if (Bad(value)) return E_INVALIDARG;
    CHARFORMAT2W f;
    DWORD mask;
    if (!Read(f, mask)) return CO_E_RELEASED;
    *value = !(mask & effect) ? tomUndefined : (f.dwEffects & effect) ? tomTrue : tomFalse;
    return S_OK;
}

HRESULT TomFont::SetEffect(DWORD effect, LONG value) {
    // Success without a write, so a mixed value copied from another font leaves the text alone.
    if (value == tomUndefined) return S_OK;
    CHARFORMAT2W f{};
    if (value == tomToggle) {
        CHARFORMAT2W cur;
        DWORD mask;
        if (!Read(cur, mask)) return CO_E_RELEASED;
        // A mixed effect toggles to on: if half of a range is bold, the first toggle makes all of
        // it bold and the next one clears it.
        value = (mask & effect) && (cur.dwEffects & effect) ? tomFalse : tomTrue;
    }
    // tomTrue is -1, so a plain 1 is refused.
    if (value != tomTrue && value != tomFalse) return E_INVALIDARG;
    // Switching off is a write too: the value is 0, but the mask still names the effect.
    f.dwEffects = value == tomTrue ? effect : 0;
    return Write(f, effect);
}

HRESULT TomFont::GetDuplicate(ITextFont** font) {
    if (Bad(font)) return E_INVALIDARG;
    *font = nullptr;
    CHARFORMAT2W f;
    DWORD mask;
    // Takes a snapshot, so later edits of the text do not reach the duplicate. It keeps the mask,
    // and mixed attributes stay undefined in it.
    if (!Read(f, mask)) return CO_E_RELEASED;
    return Guarded([&] {
        *font = new TomFont(f, mask);
        return S_OK;
    });
}

HRESULT TomFont::SetDuplicate(ITextFont* font) {
    // Reads another font's internals, so only fonts of this class will do; the cast also turns a
    // null font into E_INVALIDARG.
    auto* other = dynamic_cast<TomFont*>(font);
    if (!other) return E_INVALIDARG;
    CHARFORMAT2W f;
    DWORD mask;
    if (!other->Read(f, mask)) return CO_E_RELEASED;
    // Attributes mixed in the source are missing from its mask and stay untouched here: a source
    // with partly bold text leaves this font's bold as it was.
    return Write(f, mask);
}

HRESULT TomFont::CanChange(LONG* value) {
    // A detached font can always change. A live one needs its text services, and they must not be
    // read-only; once released it answers S_FALSE and not CO_E_RELEASED.
    const bool can = !range_ || (range_->Services() && !range_->Services()->ReadOnly());
    if (value) *value = can ? tomTrue : tomFalse;
    return can ? S_OK : S_FALSE;
}

HRESULT TomFont::IsEqual(ITextFont* font, LONG* value) {
    auto* other = dynamic_cast<TomFont*>(font);
    CHARFORMAT2W a, b;
    DWORD ma, mb;
    // The order matters: both reads must succeed before the masks and formats they fill are
    // compared. The masks must match as well, so two fonts that are both mixed in bold can be
    // equal, while a mixed one and a plain bold one are not.
    const bool same = other && Read(a, ma) && other->Read(b, mb) && ma == mb && (SameChar(a, b) & ma) == ma;
    if (value) *value = same ? tomTrue : tomFalse;
    return same ? S_OK : S_FALSE;
}

HRESULT TomFont::Reset(LONG value) {
    if (range_) return E_NOTIMPL;
    if (value == tomUndefined) {
        // Clearing the mask is enough: the numeric getters then answer tomUndefined, whatever
        // values_ still holds.
        mask_ = 0;
        return S_OK;
    }
    return E_NOTIMPL;
}

// The whole body of a numeric getter, so it must be the last statement. It needs a parameter
// called value and offers f and mask to expr. The unary plus makes decltype yield LONG or float
// and not a reference. As a float, -9999999 is still exact, being below 2^24 in size, so callers
// can compare for equality. The final return has no semicolon; the user of the macro adds it.
#define ZOLV_TOM_READ(maskBit, expr)                                                                         \
    if (Bad(value)) return E_INVALIDARG;                                                                     \
    CHARFORMAT2W f;                                                                                          \
    DWORD mask;                                                                                              \
    if (!Read(f, mask)) return CO_E_RELEASED;                                                                \
    if (!(mask & (maskBit))) {                                                                               \
        *value = decltype(+*value)(tomUndefined);                                                            \
        return S_OK;                                                                                         \
    }                                                                                                        \
    *value = (expr);                                                                                         \
    return S_OK

HRESULT TomFont::GetStyle(LONG* value) {
    ZOLV_TOM_READ(CFM_STYLE, f.sStyle);
}
HRESULT TomFont::SetStyle(LONG value) {
    if (value == tomUndefined) return S_OK;
    CHARFORMAT2W f{};
    f.sStyle = SHORT(value);
    return Write(f, CFM_STYLE);
}
HRESULT TomFont::GetAllCaps(LONG* value) {
    return GetEffect(CFE_ALLCAPS, value);
}
HRESULT TomFont::SetAllCaps(LONG value) {
    return SetEffect(CFE_ALLCAPS, value);
}
HRESULT TomFont::GetAnimation(LONG* value) {
    ZOLV_TOM_READ(CFM_ANIMATION, f.bAnimation);
}
HRESULT TomFont::SetAnimation(LONG value) {
    if (value == tomUndefined) return S_OK;
    // The field is a single byte, so a larger value would wrap round without this check.
    if (value < 0 || value > 255) return E_INVALIDARG;
    CHARFORMAT2W f{};
    f.bAnimation = BYTE(value);
    return Write(f, CFM_ANIMATION);
}
HRESULT TomFont::GetBackColor(LONG* value) {
    // The automatic flag comes first, because crBackColor says nothing while it is set.
    ZOLV_TOM_READ(CFM_BACKCOLOR, (f.dwEffects & CFE_AUTOBACKCOLOR) ? tomAutoColor : LONG(f.crBackColor));
}
HRESULT TomFont::SetBackColor(LONG value) {
    if (value == tomUndefined) return S_OK;
    CHARFORMAT2W f{};
    // Automatic is an effect bit under the same mask as the colour. An explicit colour leaves that
    // bit 0, and so ends automatic colouring in the same write. The top byte is cut off:
    // 0x010000FF is stored as 0x0000FF.
    if (value == tomAutoColor)
        f.dwEffects = CFE_AUTOBACKCOLOR;
    else
        f.crBackColor = COLORREF(value) & 0xFFFFFF;
    return Write(f, CFM_BACKCOLOR);
}
HRESULT TomFont::GetBold(LONG* value) {
    return GetEffect(CFE_BOLD, value);
}
HRESULT TomFont::SetBold(LONG value) {
    return SetEffect(CFE_BOLD, value);
}
HRESULT TomFont::GetEmboss(LONG* value) {
    return GetEffect(CFE_EMBOSS, value);
}
HRESULT TomFont::SetEmboss(LONG value) {
    return SetEffect(CFE_EMBOSS, value);
}
HRESULT TomFont::GetForeColor(LONG* value) {
    ZOLV_TOM_READ(CFM_COLOR, (f.dwEffects & CFE_AUTOCOLOR) ? tomAutoColor : LONG(f.crTextColor));
}
HRESULT TomFont::SetForeColor(LONG value) {
    if (value == tomUndefined) return S_OK;
    CHARFORMAT2W f{};
    // Works as in SetBackColor, with the automatic bit of the text colour.
    if (value == tomAutoColor)
        f.dwEffects = CFE_AUTOCOLOR;
    else
        f.crTextColor = COLORREF(value) & 0xFFFFFF;
    return Write(f, CFM_COLOR);
}
HRESULT TomFont::GetHidden(LONG* value) {
    return GetEffect(CFE_HIDDEN, value);
}
HRESULT TomFont::SetHidden(LONG value) {
    return SetEffect(CFE_HIDDEN, value);
}
HRESULT TomFont::GetEngrave(LONG* value) {
    // The character format calls this effect imprint.
    return GetEffect(CFE_IMPRINT, value);
}
HRESULT TomFont::SetEngrave(LONG value) {
    return SetEffect(CFE_IMPRINT, value);
}
HRESULT TomFont::GetItalic(LONG* value) {
    return GetEffect(CFE_ITALIC, value);
}
HRESULT TomFont::SetItalic(LONG value) {
    return SetEffect(CFE_ITALIC, value);
}
HRESULT TomFont::GetKerning(float* value) {
    // The format counts in twentieths of a point, so 240 reads as 12.0.
    ZOLV_TOM_READ(CFM_KERNING, float(f.wKerning) / 20.0f);
}
HRESULT TomFont::SetKerning(float value) {
    // Must come before the range check, which would refuse the undefined value as negative.
    if (value == kUndefinedF) return S_OK;
    // 1638 points are 32760 units, just under the 32767 of a signed 16-bit field; the other
    // measures share this limit.
    if (value < 0 || value > 1638) return E_INVALIDARG;
    CHARFORMAT2W f{};
    // Rounds to the nearest twentieth: 0.33 gives 6.6, is stored as 7 and reads back as 0.35.
    f.wKerning = WORD(std::lround(value * 20));
    return Write(f, CFM_KERNING);
}
HRESULT TomFont::GetLanguageID(LONG* value) {
    ZOLV_TOM_READ(CFM_LCID, LONG(f.lcid));
}
HRESULT TomFont::SetLanguageID(LONG value) {
    if (value == tomUndefined) return S_OK;
    CHARFORMAT2W f{};
    f.lcid = LCID(value);
    return Write(f, CFM_LCID);
}
HRESULT TomFont::GetName(BSTR* name) {
    if (Bad(name)) return E_INVALIDARG;
    *name = nullptr;
    CHARFORMAT2W f;
    DWORD mask;
    if (!Read(f, mask)) return CO_E_RELEASED;
    // A string has no undefined value, so a range with several faces answers an empty name.
    if (!(mask & CFM_FACE)) return GiveBstr(u"", name);
    std::size_t n = 0;
    // The bound keeps the scan inside the array even if the name fills it without a terminator.
    while (n < LF_FACESIZE && f.szFaceName[n])
        ++n;
    return GiveBstr(std::u16string(f.szFaceName, n), name);
}
HRESULT TomFont::SetName(BSTR name) {
    std::u16string_view v = BstrView(name);
    // An empty name is an error and not a request to change nothing, so the empty answer of
    // GetName for mixed faces cannot be passed back here.
    if (v.empty()) return E_INVALIDARG;
    CHARFORMAT2W f{};
    // Copies at most 31 units, as LF_FACESIZE is 32. The array was zeroed with f, so the last unit
    // stays as the terminator, and a name of 40 units keeps its first 31.
    std::copy(v.begin(), v.begin() + std::ptrdiff_t(std::min<std::size_t>(v.size(), LF_FACESIZE - 1)),
              f.szFaceName);
    return Write(f, CFM_FACE);
}
HRESULT TomFont::GetOutline(LONG* value) {
    return GetEffect(CFE_OUTLINE, value);
}
HRESULT TomFont::SetOutline(LONG value) {
    return SetEffect(CFE_OUTLINE, value);
}
HRESULT TomFont::GetPosition(float* value) {
    ZOLV_TOM_READ(CFM_OFFSET, float(f.yOffset) / 20.0f);
}
HRESULT TomFont::SetPosition(float value) {
    if (value == kUndefinedF) return S_OK;
    // The offset is signed, above or below the baseline, so the limit applies to its size: -3
    // points are stored as -60.
    if (std::fabs(value) > 1638) return E_INVALIDARG;
    CHARFORMAT2W f{};
    f.yOffset = LONG(std::lround(value * 20));
    return Write(f, CFM_OFFSET);
}
HRESULT TomFont::GetProtected(LONG* value) {
    return GetEffect(CFE_PROTECTED, value);
}
HRESULT TomFont::SetProtected(LONG value) {
    return SetEffect(CFE_PROTECTED, value);
}
HRESULT TomFont::GetShadow(LONG* value) {
    return GetEffect(CFE_SHADOW, value);
}
HRESULT TomFont::SetShadow(LONG value) {
    return SetEffect(CFE_SHADOW, value);
}
HRESULT TomFont::GetSize(float* value) {
    ZOLV_TOM_READ(CFM_SIZE, float(f.yHeight) / 20.0f);
}
HRESULT TomFont::SetSize(float value) {
    // As for kerning, undefined has to be caught before the check for negative values.
    if (value == kUndefinedF) return S_OK;
    if (value < 0 || value > 1638) return E_INVALIDARG;
    CHARFORMAT2W f{};
    f.yHeight = LONG(std::lround(value * 20));
    return Write(f, CFM_SIZE);
}
HRESULT TomFont::GetSmallCaps(LONG* value) {
    return GetEffect(CFE_SMALLCAPS, value);
}
HRESULT TomFont::SetSmallCaps(LONG value) {
    return SetEffect(CFE_SMALLCAPS, value);
}
HRESULT TomFont::GetSpacing(float* value) {
    ZOLV_TOM_READ(CFM_SPACING, float(f.sSpacing) / 20.0f);
}
HRESULT TomFont::SetSpacing(float value) {
    if (value == kUndefinedF) return S_OK;
    // Spacing may be negative to draw letters closer. The limit keeps the result within the SHORT
    // below: at most 32760 either way.
    if (std::fabs(value) > 1638) return E_INVALIDARG;
    CHARFORMAT2W f{};
    f.sSpacing = SHORT(std::lround(value * 20));
    return Write(f, CFM_SPACING);
}
HRESULT TomFont::GetStrikeThrough(LONG* value) {
    return GetEffect(CFE_STRIKEOUT, value);
}
HRESULT TomFont::SetStrikeThrough(LONG value) {
    return SetEffect(CFE_STRIKEOUT, value);
}
HRESULT TomFont::GetSubscript(LONG* value) {
    return GetEffect(CFE_SUBSCRIPT, value);
}
HRESULT TomFont::SetSubscript(LONG value) {
    // CFM_SUBSCRIPT covers the subscript and superscript bits together, so switching one on clears
    // the other in the same write. tomFalse goes to SetEffect, which names only the subscript bit
    // and so leaves a superscript alone.
    if (value == tomTrue) {
        CHARFORMAT2W f{};
        f.dwEffects = CFE_SUBSCRIPT;
        return Write(f, CFM_SUBSCRIPT);
    }
    return SetEffect(CFE_SUBSCRIPT, value);
}
HRESULT TomFont::GetSuperscript(LONG* value) {
    return GetEffect(CFE_SUPERSCRIPT, value);
}
HRESULT TomFont::SetSuperscript(LONG value) {
    // The mirror of SetSubscript: the shared mask clears a subscript while setting this effect.
    if (value == tomTrue) {
        CHARFORMAT2W f{};
        f.dwEffects = CFE_SUPERSCRIPT;
        return Write(f, CFM_SUPERSCRIPT);
    }
    return SetEffect(CFE_SUPERSCRIPT, value);
}
HRESULT TomFont::GetUnderline(LONG* value) {
    if (Bad(value)) return E_INVALIDARG;
    CHARFORMAT2W f;
    DWORD mask;
    if (!Read(f, mask)) return CO_E_RELEASED;
    if (!(mask & CFM_UNDERLINE)) {
        *value = tomUndefined;
        return S_OK;
    }
    // The effect bit decides first; the stored kind counts only while the underline is on. Kinds
    // without a constant tested here read as tomSingle.
    if (!(f.dwEffects & CFE_UNDERLINE))
        *value = tomNone;
    else if (f.bUnderlineType == CFU_UNDERLINEDOUBLE)
        *value = tomDouble;
    else if (f.bUnderlineType == CFU_UNDERLINEDOTTED)
        *value = tomDotted;
    else if (f.bUnderlineType == CFU_UNDERLINEWORD)
        *value = tomWords;
    else
        *value = tomSingle;
    return S_OK;
}
HRESULT TomFont::SetUnderline(LONG value) {
    if (value == tomUndefined) return S_OK;
    // A toggle passes only the on/off bit and not CFM_UNDERLINETYPE, so it names no new kind.
    if (value == tomToggle) return SetEffect(CFE_UNDERLINE, value);
    CHARFORMAT2W f{};
    switch (value) {
    // Also takes tomFalse, which has the same value 0.
    case tomNone:
        break;
    // Lets callers treat underline as a plain effect: -1 and 1 both give a single line.
    case tomTrue:
    case tomSingle:
        f.dwEffects = CFE_UNDERLINE;
        f.bUnderlineType = CFU_UNDERLINE;
        break;
    case tomWords:
        f.dwEffects = CFE_UNDERLINE;
        f.bUnderlineType = CFU_UNDERLINEWORD;
        break;
    case tomDouble:
        f.dwEffects = CFE_UNDERLINE;
        f.bUnderlineType = CFU_UNDERLINEDOUBLE;
        break;
    case tomDotted:
        f.dwEffects = CFE_UNDERLINE;
        f.bUnderlineType = CFU_UNDERLINEDOTTED;
        break;
    default:
        return E_INVALIDARG;
    }
    // Both masks are needed, so that the kind changes along with the switch; for tomNone both are
    // written as zero.
    return Write(f, CFM_UNDERLINE | CFM_UNDERLINETYPE);
}
HRESULT TomFont::GetWeight(LONG* value) {
    ZOLV_TOM_READ(CFM_WEIGHT, LONG(f.wWeight));
}
HRESULT TomFont::SetWeight(LONG value) {
    if (value == tomUndefined) return S_OK;
    // Zero is refused along with values above 1000; on the usual scale 400 is normal and 700 bold.
    if (value < 1 || value > 1000) return E_INVALIDARG;
    CHARFORMAT2W f{};
    f.wWeight = WORD(value);
    // Names only the weight and no effect bit, so the bold effect is not part of this write.
    return Write(f, CFM_WEIGHT);
}

#undef ZOLV_TOM_READ

} // namespace richedit
