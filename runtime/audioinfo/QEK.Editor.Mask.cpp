// The quick-set mask, the auto-tag template and the case and transliteration of texts.

#include "runtime/audioinfo/QEK.Editor.h"

#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"

// Carries field values, with the set of fields they are meant for, from a page or a file name into
// a tag. A mask is itself a tag record; Apply copies its chosen values into a target tag and
// passes the texts through TagsTranslateString on the way. One table of getters and setters serves
// Apply and the single-field functions, so a text field added there reaches both. The auto-tag
// side fills such a mask: Prepare trims the file name, TagsAutoTagParse pairs folder levels with
// the template, ParseSegment cuts out the values and SetAutoTagField stores those whose names it
// knows.
ZOLV_CLASS_IMPL(TQEKQuickSetMask)
ZOLV_CLASS_IMPL(TQEKAutoTag)

TQEKQuickSetMaskFields QEKQuickSetMaskAllFields() {
    // Sets one low bit per field: a count of 3 would give (1 << 3) - 1 = 7, binary 111. The count
    // has to stay below the bit width of Cardinal, or the shift is undefined.
    return TQEKQuickSetMaskFields::FromMask((Cardinal(1) << QEKQuickSetMaskFieldCount) - 1);
}

UnicodeString TQEKQuickSetMaskFieldHelper::GetName(TQEKQuickSetMaskField field) {
    // Indexed by the numeric value of the enum, so the names must stand in its order; reordering
    // the enum shifts the names without a compile error.
    static const char16_t* const names[QEKQuickSetMaskFieldCount] = {
        u"Album",      u"Artist",    u"Comment", u"Genre",       u"Title",      u"Date",      u"Lyrics",
        u"Composer",   u"Copyright", u"Link",    u"AlbumArtist", u"DiskNumber", u"DiskTotal", u"TrackNumber",
        u"TrackTotal", u"Publisher", u"BPM",     u"TrackGain",   u"AlbumGain",  u"TrackPeak", u"AlbumPeak"};
    const auto i = std::size_t(field);
    return i < std::size(names) ? names[i] : u"";
}

// Rewrites the text in place, case first and transliteration second, so the transliterator works
// on the text in its new case.
void TagsTranslateString(UnicodeString& text, TQEKEditorCaseMode caseMode,
                         TQEKEditorTransliterateMode transliterateMode) {
    switch (caseMode) {
    case tecmAllWordUpper:
        text = vuxAllWordsWithCaptialLetter(text);
        break;
    case tecmFirstWordUpper:
        text = vuxFirstWordWithCaptialLetter(text);
        break;
    case tecmUpper:
        text = vuxUpperCase(text);
        break;
    case tecmLower:
        text = vuxLowerCase(text);
        break;
    case tecmNone:
        break;
    }
    switch (transliterateMode) {
    case tetmTranslit:
        text = TVUXTranslit::Encode(text);
        break;
    case tetmDetranslit:
        text = TVUXTranslit::Decode(text);
        break;
    case tetmNone:
        break;
    }
}

// --- Quick-set mask ---------------------------------------------------------------------------

TQEKQuickSetMask::TQEKQuickSetMask() = default;
TQEKQuickSetMask::~TQEKQuickSetMask() = default;

// From a source that is no mask only the base class copies; Fields and OnlyEmpty keep their
// earlier values, so whoever assigns a plain record has to choose the fields itself.
void TQEKQuickSetMask::DoAssign(TNUQCustomFileInfo* source) {
    TQEKTag::DoAssign(source);
    if (auto* mask = dynamic_cast<TQEKQuickSetMask*>(source)) {
        Fields = mask->Fields;
        OnlyEmpty = mask->OnlyEmpty;
    }
}

void TQEKQuickSetMask::Clear() {
    TQEKTag::Clear();
    Fields = {};
    OnlyEmpty = false;
}

namespace {

// The texts by index, in one shape with the number parts' getters.
template <Integer Index> UnicodeString Text(const TNUQCustomFileInfo* r) {
    return r->GetString(Index);
}

using TMaskRecord = TNUQCustomFileInfo;

// The fields a mask writes as texts, in the order Apply writes them.
struct TMaskText {
    UnicodeString (*get)(const TMaskRecord*);
    void (*set)(TMaskRecord*, const UnicodeString&);
    TQEKQuickSetMaskField bit;
};
// Gain, peak and BPM have no row here, so the single-field functions answer false for them; Apply
// has its own table for those. The lambdas capture nothing, which lets them convert to plain
// function pointers.
const TMaskText kMaskTexts[] = {
    {&Text<fisAlbum>, [](TMaskRecord* r, const UnicodeString& v) { r->SetAlbum(v); }, qsAlbum},
    {&Text<fisAlbumArtist>, [](TMaskRecord* r, const UnicodeString& v) { r->SetAlbumArtist(v); },
     qsAlbumArtist},
    {&Text<fisArtist>, [](TMaskRecord* r, const UnicodeString& v) { r->SetArtist(v); }, qsArtist},
    {&Text<fisComment>, [](TMaskRecord* r, const UnicodeString& v) { r->SetComment(v); }, qsComment},
    {&Text<fisComposer>, [](TMaskRecord* r, const UnicodeString& v) { r->SetComposer(v); }, qsComposer},
    {&Text<fisCopyright>, [](TMaskRecord* r, const UnicodeString& v) { r->SetCopyright(v); }, qsCopyright},
    {&Text<fisDate>, [](TMaskRecord* r, const UnicodeString& v) { r->SetDate(v); }, qsYear},
    {[](const TMaskRecord* r) { return r->GetDiskNumber(); },
     [](TMaskRecord* r, const UnicodeString& v) { r->SetDiskNumber(v); }, qsDiskNumber},
    {[](const TMaskRecord* r) { return r->GetDiskTotal(); },
     [](TMaskRecord* r, const UnicodeString& v) { r->SetDiskTotal(v); }, qsDiskTotal},
    {&Text<fisGenre>, [](TMaskRecord* r, const UnicodeString& v) { r->SetGenre(v); }, qsGenre},
    {&Text<fisLink>, [](TMaskRecord* r, const UnicodeString& v) { r->SetLink(v); }, qsLink},
    {&Text<fisLyrics>, [](TMaskRecord* r, const UnicodeString& v) { r->SetLyrics(v); }, qsLyrics},
    {&Text<fisPublisher>, [](TMaskRecord* r, const UnicodeString& v) { r->SetPublisher(v); }, qsPublisher},
    {&Text<fisTitle>, [](TMaskRecord* r, const UnicodeString& v) { r->SetTitle(v); }, qsTitle},
    {[](const TMaskRecord* r) { return r->GetTrackNumber(); },
     [](TMaskRecord* r, const UnicodeString& v) { r->SetTrackNumber(v); }, qsTrackNumber},
    {[](const TMaskRecord* r) { return r->GetTrackTotal(); },
     [](TMaskRecord* r, const UnicodeString& v) { r->SetTrackTotal(v); }, qsTrackTotal},
};

const TMaskText* FindMaskText(TQEKQuickSetMaskField field) {
    for (const TMaskText& f : kMaskTexts)
        if (f.bit == field) return &f;
    return nullptr;
}

} // namespace

// Returns false and leaves text untouched for a null record or a field without a row in the table,
// such as qsBPM.
bool QEKGetFieldText(const TNUQCustomFileInfo* record, TQEKQuickSetMaskField field, UnicodeString& text) {
    const TMaskText* f = record ? FindMaskText(field) : nullptr;
    if (f) text = f->get(record);
    return f != nullptr;
}

bool QEKSetFieldText(TNUQCustomFileInfo* record, TQEKQuickSetMaskField field, const UnicodeString& text) {
    const TMaskText* f = record ? FindMaskText(field) : nullptr;
    if (f) f->set(record, text);
    return f != nullptr;
}

// An empty text in the mask is a value too: with its bit in Fields and OnlyEmpty off, it replaces
// what the tag holds.
void TQEKQuickSetMask::Apply(TQEKTag* tag, TQEKEditorCaseMode caseMode,
                             TQEKEditorTransliterateMode transliterateMode) const {
    if (!tag) return;
    using R = TNUQCustomFileInfo;
    struct TNumber {
        float (*get)(const R*);
        void (*set)(R*, float);
        TQEKQuickSetMaskField bit;
    };
    static const TNumber numbers[] = {
        {[](const R* r) { return r->GetAlbumGain(); }, [](R* r, float v) { r->SetAlbumGain(v); },
         qsAlbumGain},
        {[](const R* r) { return r->GetAlbumPeak(); }, [](R* r, float v) { r->SetAlbumPeak(v); },
         qsAlbumPeak},
        {[](const R* r) { return r->GetTrackGain(); }, [](R* r, float v) { r->SetTrackGain(v); },
         qsTrackGain},
        {[](const R* r) { return r->GetTrackPeak(); }, [](R* r, float v) { r->SetTrackPeak(v); },
         qsTrackPeak},
        {[](const R* r) { return float(r->GetBPM()); }, [](R* r, float v) { r->SetBPM(SmallInt(v)); }, qsBPM},
    };
    const rtl::UpdateScope update(*tag);
    for (const TMaskText& f : kMaskTexts) {
        if (!Fields.Contains(f.bit) || (OnlyEmpty && !f.get(tag).empty())) continue;
        // Translates a copy, so the mask keeps its own spelling and can be applied to several
        // tags.
        UnicodeString value = f.get(this);
        TagsTranslateString(value, caseMode, transliterateMode);
        f.set(tag, value);
    }
    // For numbers 0 stands for empty. BPM survives the trip through float, as a 16-bit integer
    // fits its 24 bits of precision.
    for (const TNumber& f : numbers)
        if (Fields.Contains(f.bit) && (!OnlyEmpty || f.get(tag) == 0)) f.set(tag, f.get(this));
}

// --- Auto-tag ---------------------------------------------------------------------------------

namespace {

// Returns at least one part and keeps empty ones, because ParseSegment goes by position: "%track%
// - %title%" becomes "", "track", " - ", "title", "", with the placeholder names at odd indexes.
std::vector<UnicodeString> Split(const UnicodeString& text, UnicodeStringView delimiters) {
    std::vector<UnicodeString> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find_first_of(delimiters, start);
        parts.push_back(text.substr(start, at == UnicodeString::npos ? UnicodeString::npos : at - start));
        if (at == UnicodeString::npos) return parts;
        start = at + 1;
    }
}

// 0-based position of the literal at or after from, ignoring case; npos when absent.
std::size_t FindLiteral(const UnicodeString& literal, const UnicodeString& text, std::size_t from) {
    if (from > text.size()) return UnicodeString::npos;
    // WidePos counts from 1 and its result is positive only on a match, hence the shift by one in
    // both directions.
    const Integer at = WidePos(literal, text, true, Integer(from) + 1);
    return at > 0 ? std::size_t(at - 1) : UnicodeString::npos;
}

// A name outside the table changes nothing, so a template can use one to step over a part of the
// file name. When a name occurs twice, the later call wins.
void SetAutoTagField(TQEKQuickSetMask* mask, const UnicodeString& name, const UnicodeString& value) {
    struct TField {
        const char16_t* name;
        TQEKQuickSetMaskField bit;
    };
    static const TField fields[] = {{u"artist", qsArtist}, {u"album", qsAlbum}, {u"genre", qsGenre},
                                    {u"title", qsTitle},   {u"year", qsYear},   {u"track", qsTrackNumber}};
    for (const TField& f : fields) {
        if (!WideSameText(name, f.name)) continue;
        switch (f.bit) {
        case qsArtist:
            mask->SetArtist(value);
            break;
        case qsAlbum:
            mask->SetAlbum(value);
            break;
        case qsGenre:
            mask->SetGenre(value);
            break;
        case qsTitle:
            mask->SetTitle(value);
            break;
        case qsYear:
            mask->SetDate(value);
            break;
        // Only qsTrackNumber is left here; a field added to the table needs its own case, or its
        // value ends up as the track number.
        default:
            mask->SetTrackNumber(value);
            break;
        }
        mask->Fields += f.bit;
        return;
    }
}

// Matches one folder level. With "%track% - %title%" and "07 - Blue", " - " is found at 2, so
// track is "07" and pos becomes 5; title has no literal after it and takes the rest, "Blue". The
// first match of a literal counts: "%artist% - %title%" splits "A - B - C" into "A" and "B - C".
void ParseSegment(const UnicodeString& templ, const UnicodeString& name, TQEKQuickSetMask* mask) {
    const std::vector<UnicodeString> parts = Split(templ, u"%");
    std::size_t pos = 0;
    if (!parts[0].empty()) {
        // The leading literal may stand anywhere in the name and the text before it is skipped;
        // without it this level sets no field.
        const auto at = FindLiteral(parts[0], name, pos);
        if (at == UnicodeString::npos) return;
        pos = at + parts[0].size();
    }
    for (std::size_t k = 1; k < parts.size(); k += 2) {
        // An unclosed placeholder at the end, as in "%title", has no part after it and gets an
        // empty literal.
        const UnicodeString& literal = k + 1 < parts.size() ? parts[k + 1] : UnicodeString();
        UnicodeString value;
        if (literal.empty()) {
            value = pos < name.size() ? name.substr(pos) : UnicodeString();
            pos = name.size();
        } else if (const auto at = FindLiteral(literal, name, pos); at != UnicodeString::npos) {
            value = name.substr(pos, at - pos);
            pos = at + literal.size();
        }
        SetAutoTagField(mask, parts[k], value);
    }
}

} // namespace

void TagsAutoTagParse(const UnicodeString& templ, const UnicodeString& fileName, TQEKQuickSetMask* mask) {
    if (!mask) return;
    mask->Clear();
    // Templates may separate folder levels the way the system always has ('\') or as paths here do.
    const std::vector<UnicodeString> templParts = Split(templ, u"\\/");
    std::vector<UnicodeString> nameParts = Split(fileName, u"/");
    // The root of an absolute path is no folder level.
    if (nameParts.size() > 1 && nameParts.front().empty()) nameParts.erase(nameParts.begin());
    // Levels are paired from the end, so the file name meets the last template level:
    // "%artist%/%title%" on "/music/Ana/Song" gives title "Song" and artist "Ana", and "music"
    // goes unused. Surplus levels on either side are ignored.
    for (std::size_t i = 1; i <= templParts.size() && i <= nameParts.size(); ++i)
        ParseSegment(templParts[templParts.size() - i], nameParts[nameParts.size() - i], mask);
}

TQEKAutoTag::TQEKAutoTag() : Mask(std::make_unique<TQEKQuickSetMask>()) {}
TQEKAutoTag::~TQEKAutoTag() = default;

// True means that a template was parsed, not that it matched: Mask->Fields may still be empty. An
// empty template clears only the field set and leaves the mask's other contents.
bool TQEKAutoTag::Prepare(const UnicodeString& fileName) {
    if (Template.empty()) {
        Mask->Fields = {};
        return false;
    }
    UnicodeString name = fileName.substr(0, fileName.size() - WideExtractFileExt(fileName).size());
    // A template without separators describes the file name alone, so the folders are cut off
    // first.
    if (Template.find_first_of(u"\\/") == UnicodeString::npos) name = WideExtractFileName(name);
    TagsAutoTagParse(Template, name, Mask.get());
    return true;
}
