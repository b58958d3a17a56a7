#pragma once
// Windows that other processes of the user can find and send messages to.
//
// A published window has an entry in the windows folder (IpcWindowDirectory.h) and a Unix
// socket there; one listener thread per process accepts connections on the sockets of all its
// published windows and hands each message to the LocalDelivery the windowing core installed,
// which runs it on the window's owner thread like any sent or posted message. The sender waits
// for the result with a time-out, so a dead or stuck peer gives an error, never a hang.
//
// Every published window has a 32-bit key (IpcWindowKeys.h), recorded in its entry; the calls
// below take a key wherever they take a window of another process.
//
// Only WM_COPYDATA carries data between processes (copied, at most kMaxPayload bytes); other
// messages carry their wParam and lParam as integers. The listener refuses connections from
// processes of another user (SO_PEERCRED).
//
// Threading: every function may be called from any thread. The listener thread and the
// per-connection handler threads are described in IpcListener.cpp.

#include "platform/win/IpcSocket.h"
#include "platform/win/IpcWindowDirectory.h"
#include "platform/win/IpcWire.h"

#include <sys/types.h>
#include <vector>

namespace win::ipc {

// What the windowing core does with a message that arrived for one of its windows.
class LocalDelivery {
public:
    virtual ~LocalDelivery() = default;
    // Runs the message on the owner thread of the window and waits at most timeoutMs.
    // copyData is set for WM_COPYDATA: the receiver builds its record from it (lpData null when
    // the sender's was). False with the last error set when not delivered.
    virtual bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const CopyData* copyData,
                      DWORD timeoutMs, LRESULT* result) = 0;
    virtual bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Installs the delivery (null: incoming messages are refused with ERROR_INVALID_WINDOW_HANDLE).
// The caller keeps ownership and keeps it alive while installed.
void SetLocalDelivery(LocalDelivery* delivery);

// Publishes a window of this process under its class and title; starts the listener on first
// use. Publishing again updates class, title and thread.
bool PublishWindow(HWND hwnd, UnicodeStringView className, UnicodeStringView title, DWORD threadId);
bool UpdatePublishedTitle(HWND hwnd, UnicodeStringView title);
void UnpublishWindow(HWND hwnd);
bool IsPublished(HWND hwnd);
// The key of a window of this process while it is published (IpcWindowKeys.h), else 0.
std::uint32_t PublishedKey(HWND hwnd);

// The window a handle or a key names; a key unknown to the table stays as it is (and so names
// no window).
std::uint64_t ResolveTarget(HWND hwnd);

// The message of WM_COPYDATA (its lParam points to the record {dwData, cbData, lpData}).
constexpr UINT kCopyDataMessage = 0x004A;
// PostMessage of WM_COPYDATA: the data would not outlive the call.
constexpr DWORD kErrorMessageSyncOnly = 1159;

// Sends to a window of another process and waits for its result at most timeoutMs (INFINITE:
// the default time-out). False with ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE (no such window,
// or its process ended: the entry is then removed), ERROR_ACCESS_DENIED (another user's),
// ERROR_INVALID_PARAMETER (a copy-data payload over kMaxPayload), or the receiver's error.
bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);
// The same, doing the service's work while it waits for the answer.
bool SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result,
                const WaitService* whileWaiting);
// Queues a message for a window of another process (waits only until it is queued there).
bool PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A published window of a live process.
bool IsRemoteWindow(HWND hwnd);
// The owner's thread id (0 when unknown) and, through *processId, its process id.
DWORD RemoteWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Published windows of every process of the user (this one included), in handle order; a null
// class or title matches any, names compare without regard to case.
std::vector<PublishedWindow> FindPublishedWindows(const WideChar* className, const WideChar* title);

// The default time-out of sends to other processes (SendMessageW): 30 s.
DWORD DefaultSendTimeout();
void SetDefaultSendTimeout(DWORD ms);
// The uid the listener accepts (default: our effective uid). For tests of the refusal.
void SetExpectedPeerUid(uid_t uid);
uid_t ExpectedPeerUid();

} // namespace win::ipc
