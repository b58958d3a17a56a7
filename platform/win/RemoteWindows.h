#pragma once
// The hook between the message layer and the cross-process layer. A window handle carries its
// process id; PostMessageW, SendMessageW, SendMessageTimeoutW, IsWindow and
// GetWindowThreadProcessId hand handles of other processes to the installed router. The router
// delivers what other processes send through DeliverSentMessage / DeliverPostedMessage, which
// run the message on the owner thread of a local window like any other sent or posted message.
//
// Threading: the router is installed once at start-up and called from any thread.

#include "platform/win/WinTypes.h"

namespace win {

class RemoteWindowRouter {
public:
    virtual ~RemoteWindowRouter() = default;
    // Returns false and sets the last error when the message cannot be queued.
    virtual bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // Sends and waits for the answer. `flags` and `timeoutMs` are SendMessageTimeoutW's (SMTO_NORMAL
    // and INFINITE for SendMessageW). Returns false and sets the last error (ERROR_TIMEOUT,
    // ERROR_INVALID_WINDOW_HANDLE) on failure.
    virtual bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs,
                      LRESULT* result) = 0;
    virtual bool IsWindow(HWND hwnd) = 0;
    // The thread id (0 when unknown) and, through *processId, the process id.
    virtual DWORD WindowThreadProcessId(HWND hwnd, DWORD* processId) = 0;
    // A local window marked published was destroyed or retitled (so the directory can follow).
    virtual void LocalWindowChanged(HWND hwnd, bool destroyed) = 0;
};

// Installs the router (null removes it; the caller keeps ownership). Without one, handles of other
// processes are invalid windows.
void SetRemoteWindowRouter(RemoteWindowRouter* router);
RemoteWindowRouter* GetRemoteWindowRouter();

// Runs a message that another process sent to a local window on the window's owner thread, as a
// cross-thread SendMessage (directly when called on the owner thread), waiting at most
// `timeoutMs`. False when the window is not a live local window (ERROR_INVALID_WINDOW_HANDLE),
// on time-out (ERROR_TIMEOUT), or when the owner thread ended before answering.
bool DeliverSentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);
// Queues a message another process posted to a local window.
bool DeliverPostedMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Marks a local window as visible to other processes (the cross-process layer publishes it);
// LocalWindowChanged is called for published windows only.
void SetWindowPublished(HWND hwnd, bool published);
bool IsWindowPublished(HWND hwnd);

} // namespace win
