/*
 * Holds INI text in memory as an ordered list of sections, each a string list of whole lines, so
 * comment lines inside a section survive editing. Loading detects the encoding, decodes the bytes
 * and splits them into lines; saving joins the lines again and encodes them, using the remembered
 * 8-bit code page where there is one. The typed reads and writes convert to or from text and go
 * through a section lookup followed by a key lookup, both of which compare cached hashes before
 * names. UpdateFile writes to disk only when modified_ is set, then runs the queued actions.
 */
#include "runtime/foundation/VUX.INI.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/FileInfo.h"
#include "platform/win/Files.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <charconv>
#include <cstring>

namespace {

// Names of different length never match, whatever the text comparison would say.
bool SameName(UnicodeStringView a, UnicodeStringView b) {
    return a.size() == b.size() && rtl::SameText(a, b);
}

// The key of a line: the text before its first "=" (empty without one).
UnicodeStringView KeyView(const UnicodeString& line) {
    // "a=b=c" has the key "a". The view points into line and must not outlive it or a change to
    // it.
    const std::size_t eq = line.find(u'=');
    return eq == UnicodeString::npos ? UnicodeStringView() : UnicodeStringView(line).substr(0, eq);
}

// Everything after the first "=", so "a=b=c" gives "b=c"; a line without one is returned whole.
// The result is a view into line, as in KeyView.
UnicodeStringView ValueView(const UnicodeString& line) {
    const std::size_t eq = line.find(u'=');
    return eq == UnicodeString::npos ? UnicodeStringView(line) : UnicodeStringView(line).substr(eq + 1);
}

// The key hash rides in the line's object slot, as a number; the slot is never dereferenced.
TObject* HashToSlot(Cardinal hash) {
    // Hash 0 becomes a null slot, which LineHash takes to mean "not computed yet".
    return reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(hash));
}
Cardinal SlotToHash(TObject* slot) {
    return static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(slot));
}

// Only the first 64 units count, so an equal hash merely narrows the search and SameName has to
// decide. An empty key hashes to 0.
Cardinal KeyHash(UnicodeStringView key) {
    return ElfHash(key.data(), static_cast<Integer>(key.size()), true);
}

// UTF-8 goes through the platform's conversion, which carries bytes that are not UTF-8 through
// unchanged, so a file with a stray byte still saves back byte for byte. 8-bit text goes back in
// the code page it was read in (codePage), so that lines nobody changed keep their bytes; when
// what was written into it has characters that code page cannot hold, the file becomes UTF-8
// (with its mark) rather than lose them.
void WriteEncoded(TStream* stream, const UnicodeString& text, TStringEncoding encoding, Cardinal codePage) {
    if (encoding == stANSI && codePage != 0) {
        bool used = false, ok = false;
        // Without best-fit mapping a character the page lacks is reported through used, instead of
        // being quietly replaced by a similar one.
        const RawByteString bytes =
            rtl::EncodeCodePage(text, codePage, WC_NO_BEST_FIT_CHARS, nullptr, &used, &ok);
        if (ok && !used) {
            StreamWriteStringA(stream, bytes);
            return;
        }
        // From here the text takes the ordinary UTF-8 path below, mark included.
        encoding = stUTF8;
    }
    StreamWriteBOM(stream, encoding);
    if (encoding == stUTF8)
        StreamWriteStringA(stream, rtl::Utf16ToUtf8(text));
    else
        StreamWriteString(stream, text, encoding);
}

// codePage: the 8-bit code page the text was read in (0 for UTF-8 and UTF-16).
UnicodeString ReadEncoded(TStream* stream, TStringEncoding& encoding, Cardinal& codePage) {
    encoding = DetectEncoding(stream);
    codePage = 0;
    // Measured after detection, from wherever that left the position. A position beyond the end
    // counts as nothing to read.
    const Int64 size = std::max<Int64>(stream->Size() - stream->Position(), 0);
    RawByteString bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0) stream->ReadBuffer(bytes.data(), size);
    switch (encoding) {
    case stUTF8:
        return rtl::Utf8ToUtf16(bytes);
    case stUnicode: {
        UnicodeString text(bytes.size() / sizeof(WideChar), u'\0'); // an odd last byte is dropped
        // The units are copied as they lie, without swapping bytes.
        if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(WideChar));
        return text;
    }
    default: {
        const Cardinal ansi = rtl::ResolveCodePage(DefaultCodePage.load());
        if (ansi == CP_UTF8) {
            // A UTF-8 ANSI code page reads UTF-8; anything else is 8-bit text of another system,
            // read in the code page the same detection as the lists' finds.
            UnicodeString text = DecodeUTF8(bytes);
            // An empty result from non-empty bytes means they were not valid UTF-8. Text that did
            // decode returns with codePage still 0.
            if (!text.empty() || bytes.empty()) return text;
            codePage = AnsiFallbackCodePage(bytes);
        } else {
            // Reported to the caller so that a later save can encode in the same page.
            codePage = ansi;
        }
        return WideFromAnsi(bytes, codePage);
    }
    }
}

// Shortest text that reads back as the same double.
UnicodeString FloatText(double value) {
    char buf[64];
    // to_chars writes "." as the decimal point in every locale, and 64 bytes are ample for the
    // shortest form of a double. It adds no terminator, so the length comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return rtl::Utf8ToUtf16(std::string_view(buf, std::size_t(r.ptr - buf)));
}

// Red goes into the lowest byte: 255, 128, 0 gives 0x0080FF. Each part is cut to 8 bits, so 256
// counts as 0.
constexpr Integer RGBValue(Integer r, Integer g, Integer b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

} // namespace

// ---- TVUXIniFileSection

ZOLV_CLASS_IMPL(TVUXIniFileSection)

TVUXIniFileSection::TVUXIniFileSection(const UnicodeString& name) : name_(name) {
    Delimiter = u'=';
    IgnoreCase = true;
}

// The comparison is exact, so a change of case alone is stored too. The cached hash must go with
// the old name, or FindSection would test the new name against a stale value and miss it.
void TVUXIniFileSection::SetSectionName(const UnicodeString& name) {
    if (name == name_) return;
    name_ = name;
    nameHash_ = 0;
}

// 0 marks a hash not computed yet. A name that really hashes to 0, such as the empty one, is
// simply recalculated on each call.
Cardinal TVUXIniFileSection::CalcualteSectionNameHash() {
    if (nameHash_ == 0) nameHash_ = ElfHash(name_, true);
    return nameHash_;
}

// Computes the key hash on first use and keeps it in the line's object slot. Code that changes a
// line's text must clear the slot, as SetValue does, or FindValue may skip the line.
Cardinal TVUXIniFileSection::LineHash(Integer index) {
    Cardinal hash = SlotToHash(GetObject(index));
    if (hash == 0) {
        hash = KeyHash(KeyView(Line(index)));
        if (hash != 0) SetObject(index, HashToSlot(hash));
    }
    return hash;
}

Integer TVUXIniFileSection::FindValue(const UnicodeString& key) {
    return FindValue(key, KeyHash(key));
}

// keyHash must be KeyHash(key). The scan runs from the top, so the first of several equal keys is
// the one that counts; the result is -1 when there is none.
Integer TVUXIniFileSection::FindValue(const UnicodeString& key, Cardinal keyHash) {
    if (key.empty()) return -1; // comments and other lines without "=" have no key
    const Integer count = GetCount();
    for (Integer i = 0; i < count; ++i)
        if (LineHash(i) == keyHash && SameName(KeyView(Line(i)), key)) return i;
    return -1;
}

void TVUXIniFileSection::SetValue(Integer index, const UnicodeString& key, const UnicodeString& value) {
    SetString(index, key + u"=" + value);
    // The new key may be spelled differently from the old one, so the cached hash is dropped and
    // worked out again on the next search.
    SetObject(index, nullptr);
}

UnicodeString TVUXIniFileSection::KeyOf(Integer index) const {
    return UnicodeString(KeyView(Line(index)));
}

// ---- TVUXIniFile: construction and files

ZOLV_CLASS_IMPL(TVUXIniFile)

TVUXIniFile::TVUXIniFile() : TVUXIniFile(UnicodeString(), false) {}

// Loads at once; a file that cannot be opened gives an empty object that keeps the name for a
// later save.
TVUXIniFile::TVUXIniFile(const UnicodeString& fileName, bool autoSave) : autoSave_(autoSave) {
    LoadFromFile(fileName);
}

// Reads nothing and sets no file name, so UpdateFile returns false until one is given.
TVUXIniFile::TVUXIniFile(NoLoad, bool autoSave) : autoSave_(autoSave) {}

// With autoSave_ this also runs the actions still queued for the next update. A failed save goes
// unreported here.
TVUXIniFile::~TVUXIniFile() {
    if (autoSave_) UpdateFile();
}

void TVUXIniFile::SetFileName(const UnicodeString& fileName) {
    // File names on Linux are case-sensitive: any difference is another file.
    if (fileName == fileName_) return;
    fileName_ = fileName;
    Changed();
}

// The old sections go first, so a failure at any later point leaves no content of the previous
// file under the new name.
void TVUXIniFile::LoadFromFile(const UnicodeString& fileName) {
    sections_.clear();
    lastSection_ = nullptr;
    fileName_ = fileName;
    if (fileName.empty()) return;
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, Word(fmOpenRead | fmShareDenyNone));
    } catch (const EStreamError&) {
        return; // a missing file leaves the object empty
    }
    try {
        LoadFromStream(file.get());
    } catch (const EStreamError&) {
        // An unreadable file loads as empty and unmodified, so an auto save cannot replace it.
        sections_.clear();
        lastSection_ = nullptr;
    }
    // Set last, because parsing reports changes through Clear and CreateSection although the
    // object now matches the file.
    modified_ = false;
}

// Replaces the content with the stream's text from its current position. The detected encoding and
// code page are kept for saving; fileName_ is not touched.
void TVUXIniFile::LoadFromStream(TStream* stream) {
    Clear();
    if (!stream) return;
    const UnicodeString text = ReadEncoded(stream, encoding_, codePage_);
    DoParse(text.data(), static_cast<Integer>(text.size()));
}

void TVUXIniFile::LoadFromString(const UnicodeString& text) {
    Clear();
    // The text did not come from 8-bit data, so the code page of an earlier load must not govern
    // the next save.
    codePage_ = 0;
    DoParse(text.data(), static_cast<Integer>(text.size()));
}

void TVUXIniFile::LoadFromResources(HINSTANCE instance, const UnicodeString& resourceName,
                                    const UnicodeString& resourceType) {
    TResourceStream stream(instance, resourceName, resourceType);
    LoadFromStream(&stream);
}

// Sections without lines are left out, so an emptied section does not survive a save and reload.
// Section "A" holding "k=1" becomes "[A]", "k=1" and a blank line, which ParseLine skips on the
// way back.
UnicodeString TVUXIniFile::EncodeText() const {
    UnicodeString text;
    for (const auto& s : sections_) {
        const Integer count = s->GetCount();
        if (count == 0) continue;
        text += u"[" + s->Name() + u"]\r\n";
        for (Integer i = 0; i < count; ++i) {
            text += s->Line(i);
            text += u"\r\n";
        }
        text += u"\r\n";
    }
    return text;
}

// Leaves modified_ alone, so copies can be written without the object counting as saved. codePage_
// matters only when encoding is stANSI.
void TVUXIniFile::SaveToStream(TStream* stream, TStringEncoding encoding) {
    if (stream) WriteEncoded(stream, EncodeText(), encoding, codePage_);
}

bool TVUXIniFile::SaveToFile(const UnicodeString& fileName, TStringEncoding encoding) {
    // The new file must not inherit a read-only mode from the one it replaces.
    SetFileAttributesW(fileName.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The complete text is built in memory first, so the replacement receives finished content in
    // one piece.
    TMemoryStream memory;
    SaveToStream(&memory, encoding);
    return win::AtomicReplaceFile(
        fileName, std::string_view(static_cast<const char*>(memory.Memory()), std::size_t(memory.Size())));
}

// Returns false without a file name or when saving fails; modified_ and the queued actions then
// stay for the next attempt. With nothing modified the write is skipped, but the actions still
// run.
bool TVUXIniFile::UpdateFile() {
    if (fileName_.empty()) return false;
    if (modified_) {
        if (!SaveToFile(fileName_, encoding_)) return false;
        modified_ = false;
    }
    RunAfterUpdate();
    return true;
}

void TVUXIniFile::AfterNextUpdate(std::function<void()> action) {
    // An empty function is dropped here, since calling it later would throw.
    if (action) afterUpdate_.push_back(std::move(action));
}

void TVUXIniFile::RunAfterUpdate() {
    // Taken first: an action may queue another for the update after this one.
    std::vector<std::function<void()>> actions;
    actions.swap(afterUpdate_);
    for (auto& action : actions)
        action();
}

// Copies by saving to memory and loading again. other must be a different object, because this one
// is cleared before other is read.
void TVUXIniFile::Assign(TVUXIniFile* other) {
    Clear();
    if (!other) return;
    TMemoryStream memory;
    // UTF-16 carries the text over without depending on a code page.
    other->SaveToStream(&memory, stUnicode);
    // Writing left the position at the end, and loading starts from the current position.
    memory.SetPosition(0);
    LoadFromStream(&memory);
}

// A section missing here is copied whole, comment lines included; an existing one only receives
// keys. With overwrite false, keys already present keep their values.
void TVUXIniFile::Merge(TVUXIniFile* other, bool overwrite) {
    if (!other || other == this) return;
    for (const auto& theirs : other->sections_) {
        TVUXIniFileSection* mine = FindSectionObject(theirs->Name());
        if (!mine) {
            UnicodeString text;
            for (Integer i = 0; i < theirs->GetCount(); ++i)
                text += theirs->Line(i) + u"\r\n";
            SetSectionData(theirs->Name(), text);
            continue;
        }
        for (Integer i = 0; i < theirs->GetCount(); ++i) {
            const UnicodeString key = theirs->KeyOf(i);
            // For lines "k=1" and "k=2" FindValue returns 0, so the second is skipped and k merges
            // as 1, the value a lookup in other would give. Taking both would leave 2 when
            // overwriting.
            if (key.empty() || theirs->FindValue(key) != i) continue; // only the first of a duplicate key
            if (!overwrite && mine->FindValue(key) >= 0) continue;
            WriteString(theirs->Name(), key, UnicodeString(ValueView(theirs->Line(i))));
        }
    }
}

// ---- Sections

bool TVUXIniFile::ParseLine(const UnicodeString& line, TVUXIniFileSection*& current) {
    // Blank lines are not stored; EncodeText puts its own after each section. Returning true tells
    // DoParse to go on, false would end the parse.
    if (line.empty()) return true;
    if (line[0] == u'[') {
        // Cuts the first and last character: "[Main]" has six, and substr(1, 4) leaves "Main". A
        // lone "[" opens a section with an empty name. A repeated header opens a second section of
        // that name, while lookups find the first.
        current = CreateSection(line.size() >= 2 ? line.substr(1, line.size() - 2) : UnicodeString());
    } else if (current) {
        // Lines before the first header belong to no section and are dropped. The null slot leaves
        // the key hash to be computed on demand.
        current->Add(line, nullptr);
    }
    return true;
}

void TVUXIniFile::DoParse(const WideChar* chars, Integer count) {
    // The string list's line splitting is the format's.
    TVUXStringList lines;
    // A negative count would turn into an enormous size, so it is taken as 0.
    lines.SetText(UnicodeString(chars, std::size_t(std::max<Integer>(count, 0))));
    TVUXIniFileSection* current = nullptr;
    for (Integer i = 0; i < lines.GetCount(); ++i)
        if (!ParseLine(lines.GetString(i), current)) return;
}

TVUXIniFileSection* TVUXIniFile::FindSectionObject(const UnicodeString& section) {
    TVUXIniFileSection* found = nullptr;
    FindSection(section, found);
    return found;
}

// Returns the position and sets found, or returns -1 with found null. Of several sections with one
// name the first is found.
Integer TVUXIniFile::FindSection(const UnicodeString& section, TVUXIniFileSection*& found) {
    found = nullptr;
    // lastSection_ is dereferenced here, so whatever destroys a section must reset it first or
    // together with it. It holds the first section of its name, which stays true because new
    // sections are appended at the end and a rename resets it.
    if (lastSection_ && SameName(lastSection_->Name(), section)) {
        // Positions shift when sections are deleted, so only the pointer is cached and its index
        // is looked up each time.
        for (std::size_t i = 0; i < sections_.size(); ++i)
            if (sections_[i].get() == lastSection_) {
                found = lastSection_;
                return static_cast<Integer>(i);
            }
    }
    const Cardinal hash = ElfHash(section, true);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        TVUXIniFileSection* s = sections_[i].get();
        // Comparing hashes first spares most name comparisons; the name must still agree, since
        // different names can share a hash.
        if (s->CalcualteSectionNameHash() == hash && SameName(s->Name(), section)) {
            lastSection_ = found = s;
            return static_cast<Integer>(i);
        }
    }
    return -1;
}

TVUXIniFileSection* TVUXIniFile::FindOrCreateSection(const UnicodeString& section) {
    TVUXIniFileSection* s = FindSectionObject(section);
    return s ? s : CreateSection(section);
}

bool TVUXIniFile::ExistsSection(const UnicodeString& section) {
    return FindSectionObject(section) != nullptr;
}

// Always appends, without looking for a section of the same name; FindOrCreateSection does that.
// The object owns the section, and the returned pointer stays valid while others are added,
// because the vector holds pointers.
TVUXIniFileSection* TVUXIniFile::CreateSection(const UnicodeString& section) {
    sections_.push_back(std::make_unique<TVUXIniFileSection>(section));
    Changed();
    return sections_.back().get();
}

UnicodeString TVUXIniFile::GetSectionName(Integer index) const {
    // Valid positions run from 0 to the section count less one; others throw.
    if (index < 0 || index >= GetSectionCount()) throw EListError::IndexOutOfBounds(index);
    return sections_[std::size_t(index)]->Name();
}

UnicodeString TVUXIniFile::GetSectionData(const UnicodeString& section) {
    TVUXIniFileSection* s = FindSectionObject(section);
    return s ? s->GetAsText(u"\r\n", true) : UnicodeString();
}

// Replaces the section's lines, creating it if needed. The text bypasses ParseLine, so a line
// starting with "[" stays a line here and becomes a header only after a save and reload.
void TVUXIniFile::SetSectionData(const UnicodeString& section, const UnicodeString& text) {
    FindOrCreateSection(section)->SetText(text);
    Changed();
}

bool TVUXIniFile::DeleteSection(const UnicodeString& section) {
    TVUXIniFileSection* s = nullptr;
    const Integer index = FindSection(section, s);
    if (index < 0) return false;
    // FindSection has just cached this very section, so the pointer must be dropped before erase
    // destroys it.
    lastSection_ = nullptr;
    sections_.erase(sections_.begin() + index);
    Changed();
    return true;
}

// Returns whether the section exists, even if it was already empty. A change is reported only when
// there were lines to remove.
bool TVUXIniFile::ClearSection(const UnicodeString& section) {
    TVUXIniFileSection* s = FindSectionObject(section);
    if (!s) return false;
    if (s->GetCount() > 0) {
        s->Clear();
        Changed();
    }
    return true;
}

// If another section already has newName, lookups by that name find whichever stands earlier.
void TVUXIniFile::RenameSection(const UnicodeString& section, const UnicodeString& newName) {
    TVUXIniFileSection* s = FindSectionObject(section);
    if (!s) return;
    s->SetSectionName(newName);
    lastSection_ = nullptr; // an earlier section may now carry the name last looked up
    Changed();
}

// File name, encoding, code page and queued actions stay as they are; only the sections go.
void TVUXIniFile::Clear() {
    sections_.clear();
    lastSection_ = nullptr;
    Changed();
}

// ---- Keys

bool TVUXIniFile::FindValue(const UnicodeString& section, const UnicodeString& key, Integer& index,
                            TVUXIniFileSection*& found) {
    // When only the key is missing, found still points to the section; it is null when the section
    // itself is missing.
    index = -1;
    if (FindSection(section, found) < 0) return false;
    index = found->FindValue(key);
    return index >= 0;
}

bool TVUXIniFile::ExistsKey(const UnicodeString& section, const UnicodeString& key) {
    Integer index;
    TVUXIniFileSection* s;
    return FindValue(section, key, index, s);
}

// The result tells an absent key from one with an empty value: for "k=" it returns true and an
// empty text.
bool TVUXIniFile::ReadStringEx(const UnicodeString& section, const UnicodeString& key, UnicodeString& value) {
    Integer index;
    TVUXIniFileSection* s;
    if (!FindValue(section, key, index, s)) {
        value.clear();
        return false;
    }
    value = UnicodeString(ValueView(s->Line(index)));
    return true;
}

// The default stands in for a missing key only; an existing key with nothing after the "=" reads
// as empty.
UnicodeString TVUXIniFile::ReadString(const UnicodeString& section, const UnicodeString& key,
                                      const UnicodeString& defaultValue) {
    UnicodeString value;
    return ReadStringEx(section, key, value) ? value : defaultValue;
}

Integer TVUXIniFile::ReadInteger(const UnicodeString& section, const UnicodeString& key,
                                 Integer defaultValue) {
    UnicodeString value;
    return ReadStringEx(section, key, value) ? StrToIntDef(value, defaultValue) : defaultValue;
}

// Goes through the integer form, so any non-zero number is true and text that is no number, such
// as "yes", gives the default.
bool TVUXIniFile::ReadBool(const UnicodeString& section, const UnicodeString& key, bool defaultValue) {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TVUXIniFile::ReadFloat(const UnicodeString& section, const UnicodeString& key, double defaultValue) {
    UnicodeString value;
    if (!ReadStringEx(section, key, value)) return defaultValue;
    try {
        double v = 0;
        // WriteFloat stores a "." as decimal point, so that form is tried first. The user's own
        // settings come second and accept values typed by hand, such as "1,5" where the comma is
        // the decimal sign.
        if (TryStrToFloat(value, v, TFormatSettings::Invariant())) return v;
        if (TryStrToFloat(value, v, FormatSettings)) return v;
    } catch (const Exception&) {
        // A value that is no number reads as the default.
    }
    return defaultValue;
}

TRect TVUXIniFile::ReadRect(const UnicodeString& section, const UnicodeString& key) {
    return ReadRect(section, key, TRect());
}

TRect TVUXIniFile::ReadRect(const UnicodeString& section, const UnicodeString& key,
                            const TRect& defaultValue) {
    UnicodeString value;
    // The default covers a missing key only; any stored text goes to the conversion.
    return ReadStringEx(section, key, value) ? WideStringToRect(value) : defaultValue;
}

// Accepts "r,g,b" or one plain number. "255,128,0" gives 0x0080FF, while "255" is returned as it
// stands, without masking. "10,20" leaves the third part 0 and gives 10 + 20 * 256 = 5130.
Integer TVUXIniFile::ReadColor(const UnicodeString& section, const UnicodeString& key, Integer defaultValue) {
    UnicodeString value;
    if (!ReadStringEx(section, key, value)) return defaultValue;
    Integer parts[3] = {};
    Integer count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const std::size_t comma = value.find(u',', start);
        const UnicodeStringView part = UnicodeStringView(value).substr(
            start, comma == UnicodeString::npos ? UnicodeString::npos : comma - start);
        // The first part that is no number ends the scan and the parts before it decide the
        // result, so "10,x" reads as 10. Text after a third part is ignored.
        if (!TryStrToInt(part, parts[count])) break;
        ++count;
        if (comma == UnicodeString::npos) break;
        start = comma + 1;
    }
    if (count == 0) return defaultValue;
    if (count == 1) return parts[0];
    return RGBValue(parts[0], parts[1], parts[2]);
}

// Returns false and leaves the font untouched when the value is missing or empty. A numeric field
// that does not parse is set as 0.
bool TVUXIniFile::ReadFont(const UnicodeString& section, const UnicodeString& key, TFont* font) {
    const UnicodeString value = ReadString(section, key, UnicodeString());
    if (value.empty() || !font) return false;
    TVUXFontData data;
    StringToFontData(value, data);
    font->SetName(data.Name);
    font->SetColor(TColor(StrToIntDef(data.Color, 0)));
    font->SetHeight(StrToIntDef(data.Height, 0));
    font->SetStyle(FontStyleEncode(StrToIntDef(data.Style, 0)));
    return true;
}

bool TVUXIniFile::ReadStream(const UnicodeString& section, const UnicodeString& key, TStream* stream) {
    return TVUXHexcode::Decode(ReadString(section, key, UnicodeString()), stream);
}

// Every exception, from decoding or from load itself, becomes false, so after false the target of
// load may be partly filled. load is not called when nothing was decoded.
bool TVUXIniFile::ReadObject(const UnicodeString& section, const UnicodeString& key,
                             const TVUXLoadFromStreamProc& load) {
    try {
        TMemoryStream memory;
        ReadStream(section, key, &memory);
        if (memory.Size() == 0 || !load) return false;
        // Decoding left the position behind the data it wrote; load expects to start at the
        // beginning.
        memory.SetPosition(0);
        load(&memory);
        return true;
    } catch (...) {
        return false;
    }
}

// Appends to the list without clearing it. Comments and other lines without a key are skipped, and
// duplicate keys appear as often as they occur.
void TVUXIniFile::ReadKeys(const UnicodeString& section, TVUXStringList* list) {
    TVUXIniFileSection* s = FindSectionObject(section);
    if (!s || !list) return;
    list->SetCapacity(list->GetCount() + s->GetCount());
    for (Integer i = 0; i < s->GetCount(); ++i) {
        const UnicodeStringView key = KeyView(s->Line(i));
        if (!key.empty()) list->Add(UnicodeString(key), nullptr);
    }
}

// An existing key is rewritten in its place, a new one goes to the end of the section. The key
// must contain no "=": "a=b" with the value "c" would be stored as "a=b=c" and read back as key
// "a".
void TVUXIniFile::WriteString(const UnicodeString& section, const UnicodeString& key,
                              const UnicodeString& value) {
    TVUXIniFileSection* s = FindOrCreateSection(section);
    const Integer index = s->FindValue(key);
    if (index >= 0)
        s->SetValue(index, key, value);
    else
        s->Add(key + u"=" + value, nullptr);
    Changed();
}

void TVUXIniFile::WriteInteger(const UnicodeString& section, const UnicodeString& key, Integer value) {
    WriteString(section, key, IntToStr(value));
}

void TVUXIniFile::WriteBool(const UnicodeString& section, const UnicodeString& key, bool value) {
    WriteString(section, key, value ? u"1" : u"0");
}

void TVUXIniFile::WriteFloat(const UnicodeString& section, const UnicodeString& key, double value) {
    WriteString(section, key, FloatText(value));
}

void TVUXIniFile::WriteRect(const UnicodeString& section, const UnicodeString& key, const TRect& value) {
    WriteString(section, key, WideRectToString(value));
}

void TVUXIniFile::WriteColor(const UnicodeString& section, const UnicodeString& key, Integer value) {
    // A system colour is stored as the colour it stands for now.
    const Integer rgb = Integer(ColorToRGB(TColor(value)));
    // Takes the red byte from the bottom, so 0x0080FF becomes "255,128,0", which ReadColor turns
    // back into the same number.
    WriteString(section, key,
                IntToStr(rgb & 0xFF) + u"," + IntToStr((rgb >> 8) & 0xFF) + u"," +
                    IntToStr((rgb >> 16) & 0xFF));
}

// The font's colour is stored as its plain number, not resolved as in WriteColor, and ReadFont
// takes it back the same way.
void TVUXIniFile::WriteFont(const UnicodeString& section, const UnicodeString& key, TFont* font) {
    if (!font) return;
    WriteString(section, key,
                FontToString(font->Name(), Integer(font->Color()), font->Height(), font->Style()));
}

void TVUXIniFile::WriteStream(const UnicodeString& section, const UnicodeString& key, TStream* stream) {
    // A null stream still writes the key, with an empty value, whereas WriteFont writes nothing
    // for a null font.
    WriteString(section, key, stream ? TVUXHexcode::Encode(stream) : UnicodeString());
}

// A value equal to the default is removed rather than stored, so it reads back correctly only when
// the reader passes the same default.
void TVUXIniFile::WriteString(const UnicodeString& section, const UnicodeString& key,
                              const UnicodeString& value, const UnicodeString& defaultValue) {
    if (value == defaultValue)
        DeleteKey(section, key);
    else
        WriteString(section, key, value);
}

void TVUXIniFile::WriteInteger(const UnicodeString& section, const UnicodeString& key, Integer value,
                               Integer defaultValue) {
    WriteString(section, key, IntToStr(value), IntToStr(defaultValue));
}

void TVUXIniFile::WriteBool(const UnicodeString& section, const UnicodeString& key, bool value,
                            bool defaultValue) {
    WriteString(section, key, value ? u"1" : u"0", defaultValue ? u"1" : u"0");
}

// Removes the first match only; if the key occurs again further down, the next lookup finds that
// line. The section stays even when this was its last line.
bool TVUXIniFile::DeleteKey(const UnicodeString& section, const UnicodeString& key) {
    Integer index;
    TVUXIniFileSection* s;
    if (!FindValue(section, key, index, s)) return false;
    s->Delete(index);
    Changed();
    return true;
}

void TVUXIniFile::RenameKey(const UnicodeString& section, const UnicodeString& key,
                            const UnicodeString& newKey) {
    RenameKey(section, key, section, newKey);
}

// Moves the value to the new name, creating newSection if needed and replacing a value already
// stored there. If the old key is missing nothing changes.
void TVUXIniFile::RenameKey(const UnicodeString& section, const UnicodeString& key,
                            const UnicodeString& newSection, const UnicodeString& newKey) {
    Integer index;
    TVUXIniFileSection* s;
    if (!FindValue(section, key, index, s)) return;
    // The stored text, not ReadStringEx's: a descendant may rewrite what it reads.
    const UnicodeString value(ValueView(s->Line(index)));
    // Deleted before writing, so that a change of case alone does not find the old line and
    // rewrite it, only to lose it to the deletion. The value had to be copied first, since its
    // view points into this line.
    s->Delete(index);
    Changed();
    WriteString(newSection, newKey, value);
}
