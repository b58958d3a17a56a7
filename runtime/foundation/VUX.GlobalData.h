#pragma once
// Texts between the processes of the system: change notices broadcast to every running program
// and texts handed to one running program (the single-instance hand-over, file lists for the
// companion programs).
//
// A text travels as WM_COPYDATA tagged with a 32-bit identifier (753 unless the caller picks
// another): inline as UTF-16 LE without terminator, or, when it is too long for one message,
// in a file "<8 upper-case hex digits>.tmp" of the user's private temporary folder named by the
// record's byte count (lpData nil). The receiver reads that file only from that folder, only
// when it is a plain file of our user, and never deletes it; the sender removes it afterwards.
//
// Each process holds one TVUXGlobalData with a hidden, published window of class
// "TVUXGlobalData". A new object posts "TVUXGlobalData:Hello" with its window to every object
// window it finds, and each of them adds the newcomer to its peers, so all running processes
// form a full mesh. A broadcast first takes in the greetings still queued, so no process whose
// object was made before the broadcast misses it. It goes to the local listeners first, then to
// each peer with a bounded time-out; a peer that is gone or does not answer in time is dropped
// (and taken back when it sends to us again).
//
// Threading story:
// - The hidden window and every listener call belong to the main thread. Send may be called
//   from any thread: it runs in the main thread (the caller waits), so broadcasts are
//   serialized there, and a listener may broadcast in turn. SendLocal from another thread is a
//   synchronous send to the hidden window.
// - The peer list has a lock of its own, never held while sending; the listener list is the
//   platform's locked interface list, held while the listeners run.
// - A thread waiting for a peer's answer serves what is sent to its own windows, so two
//   processes that broadcast at the same moment both complete.

#include "platform/rtl/InterfaceList.h"
#include "platform/rtl/Object.h"
#include "platform/win/Messages.h"

#include <memory>
#include <mutex>
#include <vector>

// The identifier of texts between the system's programs.
constexpr Cardinal GlobalDataDefaultID = 753;

struct IVUXGlobalDataClient : IUnknown {
    ZOLV_INTERFACE(IVUXGlobalDataClient, "{C6098A78-4334-4911-89A4-236CBAA601F5}")
    virtual void Receive(Cardinal id, const UnicodeString& text) = 0;
};

// --- Copy-data helpers ------------------------------------------------------------------------

// Sends the text to the window and waits until it has been handled (at most the platform's
// default time-out for a window of another process). False for a nil window and when the
// message could not be delivered.
bool SendDataToHandle(HWND window, const UnicodeString& text, Cardinal id);
bool SendDataToHandle(HWND window, const UnicodeString& text);
// The text of a record: the file form when lpData is nil and cbData is not 0 (empty when that
// file cannot be read), else the inline form. Never raises.
UnicodeString SendDataGetData(const COPYDATASTRUCT* data);
// The text of a WM_COPYDATA message whose record has identifier 753; empty for anything else.
UnicodeString SendDataGetData(const TMessage& message);
// Finds a top-level window of the class; when there is none, starts the program and looks again
// (10 times, 300 ms apart); then sends the text with identifier 753. False when the program
// cannot be started, no window appeared or the text could not be delivered.
bool SendDataToApplication(const UnicodeString& programFile, const UnicodeString& windowClass,
                           const UnicodeString& text);

namespace vux::globaldata {
// How often and how far apart SendDataToApplication looks for the started program's window
// (10 and 300 ms; tests on slow machines allow more).
void SetApplicationPolling(Integer tries, DWORD intervalMs);
} // namespace vux::globaldata

// --- The process-wide channel -----------------------------------------------------------------

class TVUXGlobalData : public TObject {
    ZOLV_CLASS(TVUXGlobalData, TObject)
public:
    // Registers the hello message, then makes the hidden window in the main thread (waiting for
    // it) and greets the windows of the other processes.
    TVUXGlobalData();
    ~TVUXGlobalData() override;

    // The local listeners, then every peer (from the last to the first).
    void Send(Cardinal id, const UnicodeString& text);
    // The local listeners only, always in the main thread.
    void SendLocal(Cardinal id, const UnicodeString& text);
    void ListenerRegister(IVUXGlobalDataClient* client);
    void ListenerUnregister(IVUXGlobalDataClient* client);
    // The system-wide message number for a name.
    static UINT RegisterID(const UnicodeString& name);

    HWND Handle() const { return FHandle; }
    std::vector<HWND> Peers() const;
    // How long a broadcast waits for one peer before dropping it (default 5000 ms).
    void SetPeerTimeout(DWORD ms) { FPeerTimeout = ms; }
    DWORD GetPeerTimeout() const { return FPeerTimeout; }

protected:
    virtual void CreateHandle();
    virtual void WndProc(TMessage& message);
    // Calls every listener in order, unless the identifier is 0 and the text empty.
    virtual void Receive(Cardinal id, const UnicodeString& text);

private:
    void AddPeer(HWND window);
    void RemovePeer(HWND window);

    std::vector<HWND> FPeers;
    mutable std::mutex FPeersLock;
    HWND FHandle = nullptr;
    UINT FHelloMessage = 0;
    TInterfaceList FListeners;
    DWORD FPeerTimeout = 5000;
};

// The process-wide channel, created on first call (from any thread); freed when the library is
// finalized.
TVUXGlobalData* GlobalData();
