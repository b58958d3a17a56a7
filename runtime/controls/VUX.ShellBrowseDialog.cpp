#include "runtime/controls/VUX.ShellBrowseDialog.h"

#include "runtime/foundation/VUX.StringsUtils.h"

ZOLV_CLASS_IMPL(TVUXShellTreePaths)

namespace {
TObject* FlagObject(bool recursive) {
    return reinterpret_cast<TObject*>(std::uintptr_t(recursive ? 1 : 0));
}
} // namespace

TVUXShellTreePaths::TVUXShellTreePaths() : paths_(std::make_unique<TVUXStringList>()) {
    paths_->IgnoreCase = false;
}

TVUXShellTreePaths::~TVUXShellTreePaths() = default;

void TVUXShellTreePaths::Add(const UnicodeString& path, bool recursive) {
    paths_->Add(path, FlagObject(recursive));
}

void TVUXShellTreePaths::Assign(const TVUXShellTreePaths* source) {
    Clear();
    if (!source) return;
    for (Integer i = 0; i < source->GetCount(); ++i)
        Add(source->GetPath(i), source->GetRecursive(i));
}

void TVUXShellTreePaths::Clear() {
    paths_->Clear();
}

bool TVUXShellTreePaths::ContainsPathPart(const UnicodeString& path) const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (WideIsSubString(GetPath(i), path) || WideIsSubString(path, GetPath(i))) return true;
    return false;
}

std::unique_ptr<TVUXStringList> TVUXShellTreePaths::CreatePathList() const {
    auto list = std::make_unique<TVUXStringList>();
    for (Integer i = 0; i < GetCount(); ++i)
        list->Add(GetPath(i));
    return list;
}

bool TVUXShellTreePaths::GetRecursive(Integer index) const {
    return paths_->GetObject(index) != nullptr;
}

void TVUXShellTreePaths::SetRecursive(Integer index, bool value) {
    paths_->SetObject(index, FlagObject(value));
}
