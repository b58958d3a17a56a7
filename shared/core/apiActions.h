#pragma once
// The plug-in API's action event, as the system's own code sees it: what a plug-in's command,
// menu item or macro-legend sink is told when it runs (the sender carries what happened: the
// action, or the chosen macro as an IZOLVString).

#include "platform/rtl/Interfaces.h"
#include "zolv/apiIdentifiers.h"

struct IZOLVActionEvent : IUnknown {
    static constexpr TGUID IID = IID_IZOLVActionEvent;
    using ZolvInterfaceType = IZOLVActionEvent;
    virtual void OnExecute(IUnknown* sender) noexcept = 0;

protected:
    ~IZOLVActionEvent() = default;
};
