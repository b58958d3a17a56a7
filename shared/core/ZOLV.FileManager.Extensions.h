#pragma once
// Turning a name into the playable files it stands for: the settings that travel with such a
// request, the object-expander and receiver interfaces, and the two built-in object expanders
// (folders and shortcuts).
//
// Shortcuts on Linux are symbolic links and freedesktop ".desktop" link files (Type=Link). A
// symbolic link is resolved only when its own name would not be taken (a link named like a
// playable file stays as it is, so playlists keep the name the user chose).
//
// Threading story: the expanders keep no state and run on the thread that calls the file
// manager's AddObject (a task, a scanner thread). Stop is checked after every file and every
// folder, so a cancelled task ends quickly.

#include "platform/rtl/Variants.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"

#include <map>

// Named options of one expansion run: "ScanForExts" (text), "Recursive", "Recursive" + folder,
// "SortChildren", "CheckExt", "fmaExpandContainers" (booleans).
class TZOLVFileManagerExpandAttributes {
public:
    TZOLVFileManagerExpandAttributes() = default;

    void Add(const UnicodeString& name, const Variant& value);
    // A folder picker's result: each folder with its own recursion flag. An empty extension
    // list takes the known audio and compact-disc extensions (never the playlists).
    void Add(const std::vector<std::pair<UnicodeString, bool>>& folders, bool recursive,
             UnicodeString extList);
    // Clears and copies; nil leaves the set empty.
    void Assign(const TZOLVFileManagerExpandAttributes* other);
    // The default when the name is missing or its value is no Boolean.
    bool GetAsBool(const UnicodeString& name, bool defaultValue) const;
    UnicodeString GetAsString(const UnicodeString& name) const;
    void Clear() { values_.clear(); }

private:
    std::map<UnicodeString, Variant> values_;
};

struct IZOLVFileManagerFilesReceiver : IUnknown {
    ZOLV_INTERFACE(IZOLVFileManagerFilesReceiver, "{5D0C6B3E-94A2-4F71-B8E5-1A7C3F29D640}")
    // keeper may be nil.
    virtual void AddFile(const UnicodeString& fileName, INUQFileInfo* keeper, bool& stop) = 0;

protected:
    ~IZOLVFileManagerFilesReceiver() = default;
};

// Offered by receivers that want to hear of each folder before it is read.
struct IZOLVFileManagerPathReceiver : IUnknown {
    ZOLV_INTERFACE(IZOLVFileManagerPathReceiver, "{5D0C6B3E-94A2-4F71-B8E5-1A7C3F29D641}")
    // folder ends with '/'; skip leaves the folder out, stop ends the run.
    virtual void AddPath(const UnicodeString& folder, bool& skip, bool& stop) = 0;

protected:
    ~IZOLVFileManagerPathReceiver() = default;
};

struct IZOLVFileManagerObjectExpander : IUnknown {
    ZOLV_INTERFACE(IZOLVFileManagerObjectExpander, "{5D0C6B3E-94A2-4F71-B8E5-1A7C3F29D642}")
    // True when the expander took the name, whatever it produced. attributes is the system's
    // attribute word (-1: no such file).
    virtual bool Expand(const UnicodeString& name, Integer attributes,
                        IZOLVFileManagerFilesReceiver* receiver,
                        TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) = 0;

protected:
    ~IZOLVFileManagerObjectExpander() = default;
};

class TZOLVFileManagerAttrsHelper {
public:
    TZOLVFileManagerAttrsHelper() = delete;
    static bool IsDirectory(Integer attributes);
    static bool IsFile(Integer attributes);
};

class TZOLVFileManagerExpanderDirectory : public TInterfacedObject, public IZOLVFileManagerObjectExpander {
    ZOLV_CLASS(TZOLVFileManagerExpanderDirectory, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileManagerObjectExpander)
public:
    // Folder trees end on link loops: each folder (device, inode) is read once per run, and a
    // linked folder that leads out of the tree is followed only from inside the tree.
    bool Expand(const UnicodeString& name, Integer attributes, IZOLVFileManagerFilesReceiver* receiver,
                TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) override;
};

class TZOLVFileManagerExpanderShortcut : public TInterfacedObject, public IZOLVFileManagerObjectExpander {
    ZOLV_CLASS(TZOLVFileManagerExpanderShortcut, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileManagerObjectExpander)
public:
    bool Expand(const UnicodeString& name, Integer attributes, IZOLVFileManagerFilesReceiver* receiver,
                TZOLVFileManagerExpandAttributes* expandAttributes, bool& stop) override;
};
