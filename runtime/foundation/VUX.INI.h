#pragma once
// The system's INI file: every setting, profile, list and cache lives in this format. The whole
// file is held in memory as an ordered list of sections, each an ordered list of lines kept
// exactly as read (keys, "=" and values, comments, anything else), so a load and a save give
// back the same bytes. Typed values have fixed text forms; writes with a default delete the key
// instead of repeating the default.
//
// Format: lines end at CR, LF, CR LF or U+2028 on reading and with CR LF on writing. A line that
// starts with "[" opens a section named by the line less its first and last character; lines
// before the first section and empty lines are dropped. A line's key is the text before its
// first "=" (not trimmed). Sections and keys compare ignoring case; duplicates are kept and the
// first one is found. Encoding by byte-order mark: EF BB BF UTF-8, FF FE UTF-16 LE, else the
// ANSI code page (under a UTF-8 one: UTF-8 when it is, else the detected 8-bit code page); a save
// writes the encoding and code page the file was read in (a new file: UTF-16 LE).
//
// Lookups go through cached 32-bit ELF hashes of section names and keys, and the section found
// last is tried first, so a run of reads on one section costs one comparison for the section.
//
// Saves replace the file atomically; a save that cannot write reports it and keeps the object
// modified.
//
// Threading: not locked; one thread at a time.

#include "platform/rtl/Resources.h"
#include "platform/rtl/Types.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <functional>
#include <memory>
#include <vector>

class TFont;
class TStream;

// One section: its lines in file order. Each item's object slot caches the ELF hash of the
// line's key (null: not computed yet); the list never dereferences or frees it.
class TVUXIniFileSection : public TVUXStringList {
    ZOLV_CLASS(TVUXIniFileSection, TVUXStringList)
public:
    explicit TVUXIniFileSection(const UnicodeString& name = UnicodeString());

    const UnicodeString& Name() const { return name_; }
    // Forgets the cached hash when the name changes.
    void SetSectionName(const UnicodeString& name);
    // The cached hash of the name ignoring case (computed on first use).
    Cardinal CalcualteSectionNameHash();

    // The first line whose key equals key ignoring case; -1 when none.
    Integer FindValue(const UnicodeString& key);
    Integer FindValue(const UnicodeString& key, Cardinal keyHash);
    // Replaces line index by key "=" value.
    void SetValue(Integer index, const UnicodeString& key, const UnicodeString& value);
    // The key of a line: the text before its first "=", empty without one.
    UnicodeString KeyOf(Integer index) const;
    // The line itself, without a copy; index must be valid.
    const UnicodeString& Line(Integer index) const { return List()[index].FString; }

private:
    Cardinal LineHash(Integer index);

    UnicodeString name_;
    Cardinal nameHash_ = 0;
};

class TVUXIniFile : public TVUXUnknownObject {
    ZOLV_CLASS(TVUXIniFile, TVUXUnknownObject)
public:
    TVUXIniFile();
    // Loads the file when it exists. With autoSave the destructor saves a modified object.
    explicit TVUXIniFile(const UnicodeString& fileName, bool autoSave = false);
    // A descendant that overrides UpdateFile saves in its own destructor: C++ runs only this
    // class's UpdateFile from here.
    ~TVUXIniFile() override;

    bool AutoSave() const { return autoSave_; }
    TStringEncoding Encoding() const { return encoding_; }
    void SetEncoding(TStringEncoding encoding) { encoding_ = encoding; }
    // The 8-bit code page an ANSI file was read in (0: UTF-8, UTF-16, or nothing read), which
    // its saves keep.
    Cardinal CodePage() const { return codePage_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    const UnicodeString& FileName() const { return fileName_; }
    // Marks the object modified when the name differs ignoring case.
    void SetFileName(const UnicodeString& fileName);

    // --- Files and streams
    // Empties the object, remembers the name and loads the file when it can be read.
    virtual void LoadFromFile(const UnicodeString& fileName);
    // Reads from the position to the end; raises the stream's read error for a short read.
    virtual void LoadFromStream(TStream* stream);
    void LoadFromString(const UnicodeString& text);
    // Raises the platform's resource error when the module lacks the resource.
    void LoadFromResources(HINSTANCE instance, const UnicodeString& resourceName,
                           const UnicodeString& resourceType);
    virtual void SaveToStream(TStream* stream, TStringEncoding encoding);
    // Replaces the file atomically; false (with the last error set) when it cannot be written.
    bool SaveToFile(const UnicodeString& fileName, TStringEncoding encoding);
    // Saves a modified object to its file. False when no file name is set or the save failed
    // (the object then stays modified).
    virtual bool UpdateFile();
    // Runs action once, after the next UpdateFile that leaves the file as the object is (written,
    // or unmodified), then forgets it: for what may only happen once the settings on disk no
    // longer need it (removing a file they named).
    void AfterNextUpdate(std::function<void()> action);
    // Empties the object and loads a UTF-16 copy of other (nothing more for null).
    void Assign(TVUXIniFile* other);
    // Copies other's keys (keeping this file's values unless overwrite) and the sections it
    // lacks whole, comments included.
    void Merge(TVUXIniFile* other, bool overwrite);

    // --- Sections
    bool ExistsSection(const UnicodeString& section);
    // Always appends a new section, even when one of that name exists.
    TVUXIniFileSection* CreateSection(const UnicodeString& section);
    // The index of the first section of that name, -1 when none.
    Integer FindSection(const UnicodeString& section, TVUXIniFileSection*& found);
    Integer GetSectionCount() const { return static_cast<Integer>(sections_.size()); }
    // Raises EListError for an invalid index.
    UnicodeString GetSectionName(Integer index) const;
    // Every line followed by CR LF; empty for a missing section.
    UnicodeString GetSectionData(const UnicodeString& section);
    void SetSectionData(const UnicodeString& section, const UnicodeString& text);
    bool DeleteSection(const UnicodeString& section);
    // Empties the section where it stands: a save that writes its keys anew keeps its place in
    // the file (an empty section is not saved). False when there is none.
    bool ClearSection(const UnicodeString& section);
    void RenameSection(const UnicodeString& section, const UnicodeString& newName);
    void Clear();

    // --- Keys
    bool ExistsKey(const UnicodeString& section, const UnicodeString& key);
    bool FindValue(const UnicodeString& section, const UnicodeString& key, Integer& index,
                   TVUXIniFileSection*& found);
    // False and an empty value when the key is missing.
    virtual bool ReadStringEx(const UnicodeString& section, const UnicodeString& key, UnicodeString& value);
    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& key,
                             const UnicodeString& defaultValue);
    virtual Integer ReadInteger(const UnicodeString& section, const UnicodeString& key, Integer defaultValue);
    bool ReadBool(const UnicodeString& section, const UnicodeString& key, bool defaultValue);
    double ReadFloat(const UnicodeString& section, const UnicodeString& key, double defaultValue);
    TRect ReadRect(const UnicodeString& section, const UnicodeString& key);
    TRect ReadRect(const UnicodeString& section, const UnicodeString& key, const TRect& defaultValue);
    Integer ReadColor(const UnicodeString& section, const UnicodeString& key, Integer defaultValue);
    // True when the key had a non-empty value; the font is changed only then.
    bool ReadFont(const UnicodeString& section, const UnicodeString& key, TFont* font);
    // Decodes the hexadecimal value into the stream at its position.
    bool ReadStream(const UnicodeString& section, const UnicodeString& key, TStream* stream);
    // Calls load with the decoded bytes when there are any; false when there are none or it raised.
    bool ReadObject(const UnicodeString& section, const UnicodeString& key,
                    const TVUXLoadFromStreamProc& load);
    // Appends the non-empty keys of the section in file order.
    void ReadKeys(const UnicodeString& section, TVUXStringList* list);

    virtual void WriteString(const UnicodeString& section, const UnicodeString& key,
                             const UnicodeString& value);
    void WriteInteger(const UnicodeString& section, const UnicodeString& key, Integer value);
    void WriteBool(const UnicodeString& section, const UnicodeString& key, bool value);
    void WriteFloat(const UnicodeString& section, const UnicodeString& key, double value);
    void WriteRect(const UnicodeString& section, const UnicodeString& key, const TRect& value);
    void WriteColor(const UnicodeString& section, const UnicodeString& key, Integer value);
    void WriteFont(const UnicodeString& section, const UnicodeString& key, TFont* font);
    void WriteStream(const UnicodeString& section, const UnicodeString& key, TStream* stream);
    // Delete the key when the value equals the default, so files do not repeat defaults.
    void WriteString(const UnicodeString& section, const UnicodeString& key, const UnicodeString& value,
                     const UnicodeString& defaultValue);
    void WriteInteger(const UnicodeString& section, const UnicodeString& key, Integer value,
                      Integer defaultValue);
    void WriteBool(const UnicodeString& section, const UnicodeString& key, bool value, bool defaultValue);

    bool DeleteKey(const UnicodeString& section, const UnicodeString& key);
    void RenameKey(const UnicodeString& section, const UnicodeString& key, const UnicodeString& newKey);
    void RenameKey(const UnicodeString& section, const UnicodeString& key, const UnicodeString& newSection,
                   const UnicodeString& newKey);

protected:
    // For descendants that load in their own constructor.
    struct NoLoad {};
    TVUXIniFile(NoLoad, bool autoSave);

    virtual void Changed() { modified_ = true; }
    // An UpdateFile that succeeded runs the actions waiting for it.
    void RunAfterUpdate();
    // Handles one line; false stops parsing.
    virtual bool ParseLine(const UnicodeString& line, TVUXIniFileSection*& current);
    // Splits into lines and hands each to ParseLine.
    virtual void DoParse(const WideChar* chars, Integer count);

private:
    TVUXIniFileSection* FindSectionObject(const UnicodeString& section);
    TVUXIniFileSection* FindOrCreateSection(const UnicodeString& section);
    UnicodeString EncodeText() const;

    bool autoSave_ = false;
    TStringEncoding encoding_ = stUnicode;
    Cardinal codePage_ = 0; // the 8-bit code page an ANSI file was read in, for its save
    bool modified_ = false;
    UnicodeString fileName_;
    TVUXIniFileSection* lastSection_ = nullptr; // lookup cache, owned by sections_
    std::vector<std::unique_ptr<TVUXIniFileSection>> sections_;
    std::vector<std::function<void()>> afterUpdate_;
};
