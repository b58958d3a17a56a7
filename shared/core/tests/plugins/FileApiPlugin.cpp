// A plug-in built apart on the SDK that works on file information, album art and tags only
// through the plug-in API, as outside plug-ins do.
#include "FileApiProbe.h"
#include "zolv/ZOLVCustomPlugin.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {
// Identifiers grouped by the type they are set and read with. Fill and Describe walk the same
// three tables, so these also fix the order of Describe's text: texts, floats, integers, then 19
// and 2, which are handled on their own.
const int32_t textIds[] = {1, 3, 6, 10, 11, 12, 13, 14, 15, 16, 18, 20, 21, 23, 25, 27, 29, 30, 32};
const int32_t floatIds[] = {4, 5, 17, 26, 28};
const int32_t intIds[] = {7, 8, 9, 24, 31};

// Widens char by char, which is right for ASCII only.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Works per UTF-16 unit, so a character outside the basic plane becomes two question marks.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

// Three properties get fixed values; any other identifier is multiplied by ten, so 40 would give
// 400.
int32_t IntValue(int32_t id) {
    switch (id) {
    case ZOLV_FILEINFO_CHANNELS:
        return 2;
    case ZOLV_FILEINFO_SAMPLERATE:
        return 44100;
    case ZOLV_FILEINFO_BITDEPTH:
        return -32;
    default:
        return id * 10;
    }
}

// The methods are noexcept, so an exception leaving one would end the process; those that do real
// work catch everything and answer E_UNEXPECTED instead.
class TProbe final : public IZOLVFileApiProbe {
    ZOLV_SDK_REFCOUNTED
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVFileApiProbe*>(this));
    }

    HRESULT Fill(IZOLVFileInfo* info, const void* picture, int32_t pictureSize) noexcept override {
        try {
            if (!info) return E_INVALIDARG;
            info->BeginUpdate();
            for (int32_t id : textIds)
                info->SetValueAsObject(id, MakeString(Ascii("p" + std::to_string(id))).Get());
            // The half shows whether the fraction survives: identifier 4 is stored as 4.5.
            for (int32_t id : floatIds)
                info->SetValueAsFloat(id, id + 0.5);
            for (int32_t id : intIds)
                info->SetValueAsInt32(id, IntValue(id));
            // Too large for 32 bits, so a value cut short on the way would show up in Describe.
            info->SetValueAsInt64(ZOLV_FILEINFO_FILESIZE, 19000000000LL);
            // Without picture bytes the album art is left untouched rather than set to an empty
            // container.
            if (picture && pictureSize > 0) {
                TZOLVPtr<IZOLVImageContainer> art = CoreCreate<IZOLVImageContainer>();
                // The container needs its size first, since the copy below writes straight into
                // its buffer.
                if (FAILED(art->SetDataSize(pictureSize))) return E_FAIL;
                std::memcpy(art->GetData(), picture, size_t(pictureSize));
                info->SetValueAsObject(ZOLV_FILEINFO_ALBUMART, art.Get());
            }
            info->EndUpdate();
            return S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT Describe(IZOLVFileInfo* info, IZOLVString** text) noexcept override {
        // The output is cleared before anything else is checked, so a null info leaves the caller
        // with a null text and not a stale pointer.
        if (!text) return E_POINTER;
        *text = nullptr;
        try {
            if (!info) return E_INVALIDARG;
            std::string out;
            for (int32_t id : textIds) {
                std::u16string value;
                out +=
                    std::to_string(id) + "=" + (PropListGetStr(info, id, value) ? Narrow(value) : "-") + ";";
            }
            for (int32_t id : floatIds) {
                double v = 0;
                // The dash stays in the buffer when the property cannot be read; otherwise it is
                // overwritten, for example with "4.5".
                char buf[32] = "-";
                if (SUCCEEDED(info->GetValueAsFloat(id, &v))) std::snprintf(buf, sizeof buf, "%g", v);
                out += std::to_string(id) + "=" + buf + ";";
            }
            for (int32_t id : intIds) {
                int32_t v = 0;
                out += std::to_string(id) + "=" +
                       (SUCCEEDED(info->GetValueAsInt32(id, &v)) ? std::to_string(v) : "-") + ";";
            }
            int64_t size = 0;
            out += "19=" +
                   (SUCCEEDED(info->GetValueAsInt64(ZOLV_FILEINFO_FILESIZE, &size)) ? std::to_string(size)
                                                                                    : "-") +
                   ";";
            TZOLVPtr<IZOLVImageContainer> art;
            std::string artText = "-";
            if (SUCCEEDED(info->GetValueAsObject(ZOLV_FILEINFO_ALBUMART, IZOLVImageContainer::IID,
                                                 art.ReleaseAndGetAddressOf()))) {
                // Starts from zeros; the art is shown as format, colon, width x height.
                ZOLV_SIZE dims{};
                int32_t format = 0;
                art->GetInfo(&dims, &format);
                artText =
                    std::to_string(format) + ":" + std::to_string(dims.cx) + "x" + std::to_string(dims.cy);
            }
            out += "2=" + artText + ";";
            return MakeString(Ascii(out), text);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // Each step needs the one before it, and the first failure is returned as it came, so Save is
    // reached only when the title was set and the editor accepted the information.
    HRESULT EditTitle(IZOLVString* fileName, IZOLVString* title, int32_t* tagCount) noexcept override {
        try {
            TZOLVPtr<IZOLVServiceFileTagEditor> service = CoreService<IZOLVServiceFileTagEditor>();
            if (!service) return E_NOINTERFACE;
            TZOLVPtr<IZOLVFileTagEditor> editor;
            HRESULT hr =
                service->EditFile(fileName, IZOLVFileTagEditor::IID, editor.ReleaseAndGetAddressOf());
            if (FAILED(hr)) return hr;
            // Optional for the caller. It is filled as soon as the file is open, so it is valid
            // even if a later step fails.
            if (tagCount) *tagCount = editor->GetTagCount();
            TZOLVPtr<IZOLVFileInfo> info;
            if (FAILED(hr = editor->GetInfo(info.Out()))) return hr;
            if (FAILED(hr = info->SetValueAsObject(ZOLV_FILEINFO_TITLE, title))) return hr;
            // The title was changed in the information object; this hands it back to the editor
            // before saving.
            if (FAILED(hr = editor->SetInfo(info.Get()))) return hr;
            return editor->Save();
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT WorkerEdit(IZOLVString* fileName) noexcept override {
        try {
            // The service is fetched on the calling thread, so only EditFile itself runs on the
            // worker.
            TZOLVPtr<IZOLVServiceFileTagEditor> service = CoreService<IZOLVServiceFileTagEditor>();
            if (!service) return E_NOINTERFACE;
            HRESULT result = S_OK;
            TZOLVPtr<IZOLVFileTagEditor> editor;
            // The worker writes result and editor by reference. Both are read only after the join,
            // so they need no lock and outlive the thread.
            std::thread worker([&] {
                result =
                    service->EditFile(fileName, IZOLVFileTagEditor::IID, editor.ReleaseAndGetAddressOf());
            });
            worker.join();
            // Receiving an editor on this thread counts as the failure: the answer is then E_FAIL
            // whatever EditFile returned. Otherwise its own code is passed on.
            return editor ? E_FAIL : result;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    // Private, so outside code cannot delete the probe directly or put one on the stack; its life
    // is governed by its reference count.
    ~TProbe() = default;
};

class TFileApiPlugin final : public TZOLVCustomPlugin {
public:
    // Only the name is given; other indexes get an empty text, never null.
    const char16_t* InfoGet(int32_t index) noexcept override {
        return index == ZOLV_PLUGIN_INFO_NAME ? u"File API test plug-in" : u"";
    }
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_ADDON; }
    HRESULT Initialize(IZOLVCore* core) noexcept override {
        // The base class must take the core first, because CoreIntf is used below; if it fails,
        // nothing is registered.
        const HRESULT hr = TZOLVCustomPlugin::Initialize(core);
        if (FAILED(hr)) return hr;
        try {
            // The local pointer gives up its reference when the block ends, also when registration
            // fails.
            TZOLVPtr<IZOLVFileApiProbe> probe(new TProbe());
            return CoreIntf()->RegisterService(probe.Get());
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    ~TFileApiPlugin() override = default;
};
} // namespace

// The entry point the host calls after loading the library; it hands out the plug-in object
// through which Initialize later registers the probe.
ZOLV_PLUGIN_EXPORT HRESULT ZOLVPluginGetHeader(IZOLVPlugin** header) {
    return ZOLVPluginMakeHeader<TFileApiPlugin>(header);
}
