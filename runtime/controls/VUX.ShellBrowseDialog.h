#pragma once
// The folders a folder picker returns: each path with its recursive flag. The picker itself and
// the tree walks (RestoreTo, StoreFrom) come with the visual class library's shell tree view.
//
// Threading: main thread only.

#include "runtime/foundation/VUX.Classes.h"

#include <memory>

class TVUXShellTreePaths : public TObject {
    ZOLV_CLASS(TVUXShellTreePaths, TObject)
public:
    TVUXShellTreePaths();
    ~TVUXShellTreePaths() override;

    // Appends without looking for duplicates.
    void Add(const UnicodeString& path, bool recursive);
    // Copies the paths and their flags; nil leaves the set empty.
    virtual void Assign(const TVUXShellTreePaths* source);
    virtual void Clear();
    // Some stored path begins with the path, or the path begins with a stored one (case ignored).
    bool ContainsPathPart(const UnicodeString& path) const;
    // A new list of the paths, owned by the caller.
    std::unique_ptr<TVUXStringList> CreatePathList() const;

    Integer GetCount() const { return paths_->GetCount(); }
    UnicodeString GetPath(Integer index) const { return paths_->GetString(index); }
    bool GetRecursive(Integer index) const;
    void SetRecursive(Integer index, bool value);

private:
    std::unique_ptr<TVUXStringList> paths_; // object slot: the recursive flag (0 or 1)
};
