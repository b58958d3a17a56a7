/*
 * Numbers tracks, edits the letter case of tags and builds file names from them. The tag jobs
 * follow one path: load the file's tags, change them in memory, and save only if loading worked. A
 * generated name passes through a fixed chain: the template, a fallback to the file's own name,
 * text replacement, case and transliteration, then folder cleaning, with the extension added last.
 * The macro functions report back to their expander through its AllEmpty flag, which the generator
 * resets before an evaluation and reads right after it. PlaceInFolder is a separate, static check
 * for the caller to run on the finished name.
 */
#include "shared/core/QEK.Editor.Tools.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

ZOLV_CLASS_IMPL(TQEKCaseEditor)
ZOLV_CLASS_IMPL(TQEKFileNameGenerator)

// --- Numbering --------------------------------------------------------------------------------

namespace {

// The number as decimal digits, -1 when the text is none.
Integer NumberOf(const UnicodeString& text) {
    const UnicodeString t = WideTrim(text);
    // Nine digits at most keep the sum inside a 32-bit Integer: 999999999 fits, while ten digits
    // might not. A text such as "3/12" also gives -1, because of the slash.
    if (t.empty() || t.size() > 9) return -1;
    Integer n = 0;
    for (WideChar c : t) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + Integer(c - u'0');
    }
    return n;
}

// Pads on the left and never cuts: with width 3, 7 becomes "007" and 1234 stays "1234".
UnicodeString Digits(Integer number, std::size_t width) {
    UnicodeString s = IntToStr(Int64(number));
    if (s.size() < width) s.insert(0, width - s.size(), u'0');
    return s;
}

} // namespace

bool TagsAutoNumerate(TQEKTag* tag, TQEKEditorNumerationFormat format, UnicodeString& trackText,
                      Integer number, Integer total) {
    if (!tag) return false;
    if (number < 0) number = NumberOf(tag->GetTrackNumber());
    if (total < 0) total = NumberOf(tag->GetTrackTotal());
    // An unknown total (-1) or a zero one cannot be written after the slash, so the format falls
    // back to the number alone: track 5 in tnXXX_XXX becomes "005".
    if (total < 1) {
        if (format == tnXX_XX) format = tnXX;
        if (format == tnXXX_XXX) format = tnXXX;
    }
    // Still negative here means the caller gave no number and the tag's own is unreadable; the tag
    // is left untouched.
    if (number < 0) return false;
    UnicodeString text;
    switch (format) {
    case tnX:
        text = IntToStr(Int64(number));
        break;
    case tnXX:
        text = TrackFormat(number);
        break;
    case tnXX_XX:
        text = TrackFormat(number) + u'/' + TrackFormat(total);
        break;
    case tnXXX:
        text = Digits(number, 3);
        break;
    case tnXXX_XXX:
        text = Digits(number, 3) + u'/' + Digits(total, 3);
        break;
    }
    // The unchanged case returns before trackText is assigned, so the caller's text keeps its
    // earlier value.
    if (text == tag->GetTrack()) return false;
    tag->SetTrack(text);
    trackText = text;
    return true;
}

bool TagsAutoNumerate(const UnicodeString& fileName, TQEKEditorNumerationFormat format,
                      UnicodeString& trackText, Integer number, Integer total) {
    std::unique_ptr<TQEKTagsContainer> container;
    if (!TagsManager()->Find(fileName, container)) return false;
    bool changed = false;
    // The call stands left of the || so that it runs for each tag; the other way round, the first
    // change would short-circuit the rest. trackText ends up with the text of the last tag that
    // changed.
    for (Integer i = 0; i < container->GetCount(); ++i)
        changed = TagsAutoNumerate(container->GetTagItem(i), format, trackText, number, total) || changed;
    if (!changed) return false;
    // Held until the function returns, so it covers the whole save; it is not taken when there is
    // nothing to write.
    TNUQFileChangeLock lock(fileName);
    return container->SaveChanges();
}

bool TagsSaveToFile(const UnicodeString& fileName, TNUQCustomFileInfo* record) {
    TQEKEditor editor;
    if (!editor.LoadFromFile(fileName) || !editor.GetCanEdit()) return false;
    editor.ApplyToAll(record);
    // A save that fails is reported as one: the encoders tell the user their file is untagged.
    return editor.SaveTags();
}

// --- Case editor ------------------------------------------------------------------------------

void TQEKCaseEditor::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    ApplyToTags = ini->ReadString(section, u"ApplyToTags", u"");
    const Integer caseMode = ini->ReadInteger(section, u"CaseMode", 0);
    // The stored number is range-checked before the cast, so a damaged setting becomes tecmNone
    // instead of an enum value that does not exist.
    CaseMode = caseMode >= tecmNone && caseMode <= tecmLower ? TQEKEditorCaseMode(caseMode) : tecmNone;
    const Integer translit = ini->ReadInteger(section, u"TransliterateMode", 0);
    TransliterateMode =
        translit >= tetmNone && translit <= tetmDetranslit ? TQEKEditorTransliterateMode(translit) : tetmNone;
    // Cleared first, so a missing entry or one that is not four bytes long selects no fields
    // instead of keeping those of an earlier load.
    ApplyToFields = {};
    TMemoryStream stream;
    if (ini->ReadStream(section, u"ApplyToFields", &stream) && stream.Size() == 4) {
        const auto* b = static_cast<const Byte*>(stream.Memory());
        // Low byte first, matching ConfigSave: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. Each byte
        // is widened to Cardinal before the shift, so the top one cannot run into a sign bit.
        const Cardinal mask =
            Cardinal(b[0]) | Cardinal(b[1]) << 8 | Cardinal(b[2]) << 16 | Cardinal(b[3]) << 24;
        // The intersection drops bits that belong to no known field.
        ApplyToFields = TQEKQuickSetMaskFields::FromMask(mask) * QEKQuickSetMaskAllFields();
    }
}

void TQEKCaseEditor::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    ini->WriteString(section, u"ApplyToTags", ApplyToTags);
    ini->WriteInteger(section, u"CaseMode", Integer(CaseMode));
    ini->WriteInteger(section, u"TransliterateMode", Integer(TransliterateMode));
    const Cardinal mask = ApplyToFields.ToMask();
    const Byte bytes[4] = {Byte(mask), Byte(mask >> 8), Byte(mask >> 16), Byte(mask >> 24)};
    TMemoryStream stream;
    stream.Write(bytes, 4);
    // Writing left the position at the end, so it goes back to the start before the stream is
    // handed on.
    stream.Seek(0, soBeginning);
    ini->WriteStream(section, u"ApplyToFields", &stream);
}

bool TQEKCaseEditor::Process(const UnicodeString& fileName) {
    TQEKEditor editor;
    if (!editor.LoadFromFile(fileName) || !editor.GetCanEdit()) return false;
    editor.SetAllowChangeTags(ApplyToTags);
    // An empty list means all tags, so the limit is switched on only when there are names.
    editor.LimitChangedTags = !ApplyToTags.empty();
    editor.CaseMode = CaseMode;
    editor.TransliterateMode = TransliterateMode;
    for (Integer i = 0; i < editor.GetPageCount(); ++i)
        editor.GetPage(i)->Fields = ApplyToFields;
    return editor.SaveTags();
}

// --- File names -------------------------------------------------------------------------------

namespace {

// What a tag may put into a file name: one valid name part that is no hidden file and no
// "." or "..".
UnicodeString FileNamePart(const UnicodeString& value) {
    UnicodeString part;
    for (WideChar c : WideFixupFileName(value))
        if (c >= 32 && c != 127) part += c;
    // Dots are stripped after the control characters, otherwise one in front of a dot would shield
    // it. "..a" becomes "a", and a value of dots alone becomes empty.
    const auto first = part.find_first_not_of(u'.');
    return first == UnicodeString::npos ? UnicodeString() : part.substr(first);
}

// Every folder part valid and without leading dots; no empty parts, no leading or trailing '/'.
UnicodeString CleanFolders(UnicodeString path) {
    // Both separators become one, so the split below sees every folder boundary.
    for (WideChar& c : path)
        if (c == u'\\') c = PathDelim;
    const UnicodeString valid = WideValidateFoldersNames(path);
    UnicodeString result;
    std::size_t start = 0;
    while (start < valid.size()) {
        auto end = valid.find(PathDelim, start);
        if (end == UnicodeString::npos) end = valid.size();
        const UnicodeString part = FileNamePart(valid.substr(start, end - start));
        // The delimiter is added only between parts that survive, so the parts "a", "", ".." and
        // "b" join to "a/b".
        if (!part.empty()) result += (result.empty() ? UnicodeString() : UnicodeString(1, PathDelim)) + part;
        start = end + 1;
    }
    return result;
}

} // namespace

TQEKTemplateExpanderMacroEvanFunction::TQEKTemplateExpanderMacroEvanFunction(TQEKTemplateExpander* owner,
                                                                             const UnicodeString& name,
                                                                             TVUXFormatStringMacroProc macro)
    : TVUXFormatStringMacroEvalFunction(name, macro), owner_(owner) {}

Variant TQEKTemplateExpanderMacroEvanFunction::EvalProc(const TVUXExpressionElements& args) {
    // Cleaning each value before it joins the template text lets the template's own separators
    // make folders while a tag's cannot. A value that cleans down to nothing counts as empty.
    const UnicodeString value = FileNamePart(TVUXFormatStringMacroEvalFunction::EvalProc(args).AsString());
    if (!value.empty()) owner_->AllEmpty = false;
    return value;
}

// The function keeps a bare pointer to this expander, so it must not outlive it.
std::unique_ptr<TVUXFormatStringMacroEvalFunction>
TQEKTemplateExpander::CreateMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro) {
    return std::make_unique<TQEKTemplateExpanderMacroEvanFunction>(this, name, macro);
}

TQEKFileNameGenerator::TQEKFileNameGenerator() : Expander(rtl::Create<TQEKTemplateExpander>()) {}
TQEKFileNameGenerator::~TQEKFileNameGenerator() = default;

UnicodeString TQEKFileNameGenerator::Generate(TNUQCustomFileInfo* record, Integer index) {
    const UnicodeString source = record ? record->GetFileName() : UnicodeString();
    const UnicodeString ownName = WideExtractFileNameWithoutExt(WideExtractFileName(source));
    UnicodeString name;
    if (!Template.empty()) {
        // Macros only ever clear this flag, so it must be set before each evaluation. Two empty
        // macros joined by " - " would leave just the dash; the flag discards that, and likewise a
        // template without any macro.
        Expander->AllEmpty = true;
        name = Expander->Evaluate(Template, record, index);
        if (Expander->AllEmpty) name.clear();
    }
    if (name.empty()) name = ownName;
    // Also applies to the file's own name when the template gave nothing.
    if (!ReplaceFrom.empty()) {
        TReplaceFlags flags{rfReplaceAll};
        if (!ReplaceCaseSensitive) flags += rfIgnoreCase;
        name = WideStringReplace(name, ReplaceFrom, ReplaceWith, flags);
    }
    TagsTranslateString(name, CaseMode, TransliterateMode);
    // Runs after replacement and case changes because those can bring in separators or leading
    // dots; a slash in ReplaceWith therefore makes a folder.
    name = CleanFolders(name);
    // Nothing usable left: the file keeps its name rather than becoming a bare extension.
    if (name.empty()) name = FileNamePart(ownName);
    // Added last, so no earlier step can alter the extension.
    return name + WideExtractFileExt(source);
}

UnicodeString TQEKFileNameGenerator::Generate(const UnicodeString& sourceFileName, Integer index) {
    std::unique_ptr<TQEKTag> info;
    if (!TagsManager()->GetInfo(sourceFileName, info)) return WideExtractFileName(sourceFileName);
    // The other overload takes the fallback name and the extension from the record, so the record
    // must carry the path.
    info->SetFileName(sourceFileName);
    return Generate(info.get(), index);
}

bool TQEKFileNameGenerator::PlaceInFolder(const UnicodeString& folder, const UnicodeString& name,
                                          UnicodeString& target) {
    if (name.empty() || name.front() == PathDelim) return false;
    std::size_t start = 0;
    // The <= matters: for "a/" the last round starts at the end of the name, finds an empty part
    // and rejects it. Without a trailing delimiter, start ends one past the size and the loop
    // stops.
    while (start <= name.size()) {
        auto end = name.find(PathDelim, start);
        if (end == UnicodeString::npos) end = name.size();
        const UnicodeString part = name.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        for (WideChar c : part)
            if (c < 32 || c == 127) return false;
        start = end + 1;
    }
    // Written only once every part has passed, so a refused name leaves target as it was.
    target = WideIncludeTrailingPathDelimiter(folder) + name;
    return true;
}

UnicodeString TagsGenerateFileName(const UnicodeString& templ, TNUQCustomFileInfo* record, Integer index) {
    TQEKFileNameGenerator generator;
    generator.Template = templ;
    return generator.Generate(record, index);
}
