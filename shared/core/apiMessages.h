#pragma once
// Integer messages between components: the dispatcher service and the hooks that answer.

#include "shared/core/apiCore.h"

struct IZOLVMessageHook : IUnknown {
    ZOLV_INTERFACE(IZOLVMessageHook, "{FC6FB524-A959-4089-AA0A-EA40AB7374CD}")
    // May change result; the dispatcher stops commands and properties at the first answer.
    virtual void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) = 0;

protected:
    ~IZOLVMessageHook() = default;
};

struct IZOLVServiceMessageDispatcher : IUnknown {
    ZOLV_API_INTERFACE(IZOLVServiceMessageDispatcher, "SrvMsgDspr")
    virtual HRESULT Send(Cardinal message, Integer param1, void* param2) noexcept = 0;
    // The identifier of a message name: 65536 + its place among the registered names.
    virtual Cardinal New(const char16_t* name) noexcept = 0;
    virtual HRESULT Hook(IZOLVMessageHook* hook) noexcept = 0;
    virtual HRESULT Unhook(IZOLVMessageHook* hook) noexcept = 0;

protected:
    ~IZOLVServiceMessageDispatcher() = default;
};
