// Drag and drop inside one process, headless: a file drag from a drag thread between two
// controls (event order, effects from the keys, the write-back to the owner, no release seen by
// the windows while the drag has the pointer), a drop onto a
// window that only accepts files (WM_DROPFILES), the file-drop block's bytes, and the shared
// per-window hooks.

#include "runtime/controls/VUX.DropSource.h"
#include "runtime/controls/VUX.DropTarget.h"

#include "platform/com/OleExternal.h"
#include "platform/win/WindowBackend.h"

#include "platform/vcl/tests/TestRoot.h"
#include "runtime/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Screen position of the root form. The tests add it to form coordinates when they inject mouse
// input: form point (300, 100) becomes screen point (700, 400), which lies in the right panel,
// since that panel covers x 600 to 800 and y 300 to 500 on the screen.
constexpr int X0 = 400, Y0 = 300;

class DragPanel : public TWinControl {
public:
    explicit DragPanel(TComponent* owner) : TWinControl(owner) {}
    int lineUps = 0, lineDowns = 0, releases = 0;
    void Dispatch(TMessage& m) override {
        // A WParam of 0 is SB_LINEUP; every other scroll code counts as a line down, so only line
        // scrolls should be sent to this panel.
        if (m.Msg == WM_VSCROLL) ++(m.WParam == 0 ? lineUps : lineDowns);
        // Counted before the base class handles the message, so a release that reaches the panel
        // is seen whatever the control does with it.
        if (m.Msg == WM_LBUTTONUP) ++releases;
        TWinControl::Dispatch(m);
    }
};

// The object that starts the drag.
class Owner : public TInterfacedObject, public IVUXDropSourceOperation, public IVUXDropSourceDataReceiver {
    ZOLV_CLASS(Owner, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXDropSourceOperation, IVUXDropSourceDataReceiver)
public:
    std::atomic<bool> began{false}, ended{false};
    // Starts at -1 because 0 is a real result, a drag that ended without an effect.
    std::atomic<Integer> endEffect{-1};
    bool allowDrop = true;
    std::vector<std::pair<UnicodeString, UnicodeString>> written; // drag thread, read after the end
    void DropSourceBegin() override { began = true; }
    void DropSourceDrop(bool& allow) override { allow = allowDrop; }
    void DropSourceEnd(Integer effect, TShiftState) override {
        // The effect is stored before the flag: a test that has seen `ended` turn true then reads
        // the final effect and not the initial -1.
        endEffect = effect;
        ended = true;
    }
    bool DropSourceSetData(const UnicodeString& format, HGLOBAL medium) override {
        // Keeps the format name together with the text from the block, so a test can compare both
        // halves of what the target wrote back.
        written.emplace_back(format, WideTextFromHGLOBAL(medium, true));
        return true;
    }
};
ZOLV_CLASS_IMPL(Owner)

// An owner that gives its files late; its data interface is first asked for when a target
// looks at the data.
class LateOwner : public Owner, public IVUXDropSourceData {
    ZOLV_CLASS(LateOwner, Owner)
public:
    // Counts the lookups of the data interface. It is atomic because the test polls it while the
    // drag is running.
    std::atomic<int> asked{0};
    // Both bases bring these three methods. Forwarding each to Owner keeps one reference count and
    // one interface lookup, whichever base pointer a caller holds.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return Owner::QueryInterface(iid, obj);
    }
    Integer AddRef() noexcept override { return Owner::AddRef(); }
    Integer Release() noexcept override { return Owner::Release(); }
    void DropSourceGetFiles(TVUXStringList* files) override {
        // The names have 12 and 18 characters, the lengths the file window test expects; the
        // second has a space in it, which must not split the name.
        files->Add(u"/tmp/one.ogg");
        files->Add(u"/tmp/two words.wav");
    }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override {
        if (iid == IVUXDropSourceData::IID) {
            ++asked;
            // The cast moves the pointer to the IVUXDropSourceData part of the object. A plain
            // `this` turned into void* would point at another base, and calls through it would use
            // the wrong method table.
            return static_cast<IVUXDropSourceData*>(this);
        }
        return Owner::GetInterfaceEntry(iid);
    }
};
ZOLV_CLASS_IMPL(LateOwner)

// Serves the main thread's messages until the state holds.
bool PumpUntil(const std::function<bool()>& done) {
    // A steady clock keeps the 20 second limit independent of changes to the system time. On a
    // timeout the result is false, so the calling test fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        PumpAndSynchronize();
        std::this_thread::yield();
    }
    return true;
}

class DragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is replaced before the first window is made, so that all windows of the test
        // live on the headless desktop.
        headless_ = std::make_shared<win::HeadlessBackend>();
        previous_ = win::SetWindowBackend(headless_);
        PumpAndSynchronize();
        root_ = std::make_unique<TestRoot>();
        root_->SetBounds(X0, Y0, 400, 200);
        left_ = new DragPanel(root_.get());
        // The left panel ends at x 150 and the right one starts at x 200, which leaves a gap of 50
        // between them. A point such as (100, 50) is therefore clearly outside the right panel.
        left_->SetBoundsRect(TRect(0, 0, 150, 200));
        left_->SetParent(root_.get());
        right_ = new DragPanel(root_.get());
        right_->SetBoundsRect(TRect(200, 0, 400, 200));
        right_->SetParent(root_.get());
        root_->Show();
        PumpAndSynchronize();
    }
    void TearDown() override {
        // The form goes first, while the headless backend that made its windows is still in place;
        // the pump then serves what its destruction left in the queue. The panels are owned by the
        // form, so `left_` and `right_` are invalid from here on.
        root_.reset();
        PumpAndSynchronize();
        win::SetWindowBackend(previous_);
    }
    void Move(int x, int y) {
        headless_->InjectMouseMove({X0 + x, Y0 + y});
        PumpAndSynchronize();
    }
    std::shared_ptr<win::HeadlessBackend> headless_;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TestRoot> root_;
    DragPanel* left_ = nullptr;
    DragPanel* right_ = nullptr;
};

struct DropLog {
    std::vector<std::string> events;
    // Shift state of the latest drag-over. DragAcross polls it to learn that a pressed key has
    // reached the target.
    TShiftState lastShift;
    UnicodeString files;
    // Starts as daLink, which Handlers::Over never chooses, so a drop that was not recorded can't
    // pass for a copy or a move.
    TVUXDropAction dropAction = daLink;
    bool Has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

// Shift moves, Alt refuses, anything else copies.
class Handlers {
public:
    DropLog log;
    // Set by Wire. Over calls through it to read the files and write data back, so it must be set
    // before a drag starts.
    TVUXDropTarget* target = nullptr;
    void Enter(TObject*) { Add("enter"); }
    void Leave(TObject*) { Add("leave"); }
    void Over(TObject*, TShiftState shift, TPoint, UnicodeString&, bool& allow, TVUXDropAction& action) {
        Add("over");
        // Updated on every call, even when Add leaves the repeated "over" out of the event list;
        // otherwise a key pressed during the drag would go unnoticed.
        log.lastShift = shift;
        if (shift.Contains(ssShift))
            action = daMove;
        else
            action = daCopy;
        // Alt clears only `allow` and leaves the action at copy, so the effect of 0 in that case
        // comes from the refusal and not from the action.
        if (shift.Contains(ssAlt)) allow = false;
        TVUXStringList* files = nullptr;
        // Runs only until the names have been read once. Later drag-overs find `files` filled and
        // skip the block, which is why the owner ends up with exactly one written entry however
        // many drag-overs arrive.
        if (log.files.empty() && target->GetFiles(files)) {
            for (Integer i = 0; i < files->Count(); ++i)
                log.files += files->GetString(i) + u";";
            // GetFiles hands over a list that the caller has to delete.
            delete files;
            target->SetData(u"ZOLV:AllowVirtualFiles", u"1");
        }
    }
    void Drop(TObject*, TShiftState, TPoint, TVUXDropAction action) {
        Add("drop");
        log.dropAction = action;
    }

private:
    // How many drag-overs arrive depends on timing, so a run of them is stored as one: enter,
    // over, over, over, drop becomes enter, over, drop. Other events are kept even when repeated,
    // so a doubled enter or drop would show up in the comparison.
    void Add(const std::string& e) {
        // Repeated drag-overs count once in a row.
        if (e == "over" && !log.events.empty() && log.events.back() == "over") return;
        log.events.push_back(e);
    }
};

// Connects the two by plain pointers in both directions, so both objects have to live through the
// whole drag.
void Wire(TVUXDropTarget& dt, Handlers& h) {
    h.target = &dt;
    dt.OnEnter = TNotifyEvent(&h, &Handlers::Enter);
    dt.OnLeave = TNotifyEvent(&h, &Handlers::Leave);
    dt.OnOver = TVUXDropTargetOverEvent(&h, &Handlers::Over);
    dt.OnDrop = TVUXDropTargetDropEvent(&h, &Handlers::Drop);
}

// Drags the files from the left panel to the right one, with `keys` held over the target,
// and gives the owner's result.
Integer DragAcross(DragDrop* self, win::HeadlessBackend& desk, const std::vector<UINT>& keys, Owner* owner,
                   Handlers& h, TVUXDropSourceActions actions = {dsaCopy, dsaMove}) {
    // The press on the left panel comes before the drag is started, because the drag is ended
    // later by releasing this same button.
    desk.InjectMouseMove({X0 + 50, Y0 + 100});
    desk.InjectButton(win::MouseButton::Left, true);
    PumpAndSynchronize();
    TVUXStringList files;
    files.Add(u"/music/a.flac");
    files.Add(u"/music/Ünïcode b.mp3");
    // The call returns while the drag is still running, so the rest of this function can steer it
    // with injected input. The cast picks one base, since Owner can reach IUnknown through more
    // than one interface.
    DropSourceExecute(&files, ComPtr<IUnknown>(static_cast<IVUXDropSourceOperation*>(owner)), actions);
    EXPECT_TRUE(PumpUntil([&] { return owner->began.load(); }));
    desk.InjectMouseMove({X0 + 300, Y0 + 100});
    // The keys are pressed only after the first drag-over, so each case starts as a plain copy and
    // has to react to the change of keys.
    EXPECT_TRUE(PumpUntil([&] { return h.log.Has("over"); }));
    for (UINT k : keys)
        desk.InjectKey(k, true);
    // Without this wait the button could be released while the target still holds the copy effect
    // from before the key. Only Shift and Alt end the wait; a different key would run into the
    // timeout.
    if (!keys.empty()) {
        EXPECT_TRUE(PumpUntil(
            [&] { return (h.log.lastShift.Contains(ssShift) || h.log.lastShift.Contains(ssAlt)); }));
    }
    desk.InjectButton(win::MouseButton::Left, false);
    EXPECT_TRUE(PumpUntil([&] { return owner->ended.load(); }));
    // The cases of a test share one headless desktop, so a key left down would change the effect
    // of the next drag.
    for (UINT k : keys)
        desk.InjectKey(k, false);
    PumpAndSynchronize();
    return owner->endEffect;
}

TEST_F(DragDrop, FilesDraggedBetweenControlsRaiseEnterOverDropLeaveWithTheKeysEffect) {
    struct Case {
        std::vector<UINT> keys;
        Integer effect;
        bool dropped;
    } cases[] = {{{}, DROPEFFECT_COPY, true}, {{VK_SHIFT}, DROPEFFECT_MOVE, true}, {{VK_MENU}, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        TVUXDropTarget dt(nullptr);
        Handlers h;
        Wire(dt, h);
        dt.SetTarget(right_);
        ComPtr<Owner> owner(new Owner);
        EXPECT_EQ(DragAcross(this, *headless_, c.keys, owner.Get(), h), c.effect);
        // A leave closes the sequence in both outcomes: after a drop, and directly after the
        // drag-overs when the drop is refused.
        const std::vector<std::string> expected =
            c.dropped ? std::vector<std::string>{"enter", "over", "drop", "leave"}
                      : std::vector<std::string>{"enter", "over", "leave"};
        EXPECT_EQ(h.log.events, expected);
        if (c.dropped) {
            EXPECT_EQ(h.log.dropAction, c.effect == DROPEFFECT_MOVE ? daMove : daCopy);
        }
        EXPECT_EQ(h.log.files, u"/music/a.flac;/music/Ünïcode b.mp3;");
        ASSERT_EQ(owner->written.size(), 1u);
        EXPECT_EQ(owner->written[0].first, u"ZOLV:AllowVirtualFiles");
        EXPECT_EQ(owner->written[0].second, u"1");
        EXPECT_FALSE(dt.Hook()->Dragging());
        // The drag had the pointer: the panel it began in never saw the release (a view that
        // ends its drag on a release would refuse its own drop).
        EXPECT_EQ(left_->releases + right_->releases, 0);
    }
}

TEST_F(DragDrop, AnOwnerRefusingTheDropCancelsIt) {
    TVUXDropTarget dt(nullptr);
    Handlers h;
    Wire(dt, h);
    dt.SetTarget(right_);
    ComPtr<Owner> owner(new Owner);
    // No key is held, so the target itself accepts a copy. The effect of 0 therefore comes from
    // the owner's answer in DropSourceDrop, unlike the Alt case, where the target refuses.
    owner->allowDrop = false;
    EXPECT_EQ(DragAcross(this, *headless_, {}, owner.Get(), h), 0);
    EXPECT_EQ(h.log.events, (std::vector<std::string>{"enter", "over", "leave"}));
}

// A plain window that takes files: what its WM_DROPFILES carried.
struct FileWindow {
    // Static because a window procedure has no object to store into. The values outlive a test, so
    // the test that uses them resets the lists and the counter first.
    static inline std::vector<UnicodeString> names;
    static inline std::vector<UINT> lengths;
    static inline UnicodeString cut;
    static inline POINT point{};
    static inline int drops = 0;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DROPFILES) return DefWindowProcW(hwnd, msg, wParam, lParam);
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT n = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            WideChar buffer[260];
            // With no buffer the call returns the name's length without its closing zero, for
            // example 12 for "/tmp/one.ogg".
            lengths.push_back(DragQueryFileW(drop, i, nullptr, 0));
            const UINT got = DragQueryFileW(drop, i, buffer, 260);
            names.emplace_back(buffer, got);
        }
        WideChar small[5];
        // Five characters of room hold four of the name and the zero, so "/tmp/one.ogg" is cut to
        // "/tmp".
        DragQueryFileW(drop, 0, small, 5);
        cut = small;
        // `n` is one past the last valid index, and asking for it must give nothing.
        EXPECT_EQ(DragQueryFileW(drop, n, small, 5), 0u);
        DragQueryPoint(drop, &point);
        // Frees the block, so everything has to be copied out of it before this call.
        DragFinish(drop);
        ++drops;
        return 0;
    }
};

TEST_F(DragDrop, AWindowAcceptingFilesGetsThemAsWmDropFiles) {
    FileWindow::names.clear();
    FileWindow::lengths.clear();
    FileWindow::drops = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FileWindow::Proc;
    wc.lpszClassName = u"DragDropFileWindow";
    RegisterClassW(&wc);
    // Placed at y 600, below the form that ends at y 500, so the pointer is over only one of them.
    // A popup without a border has its client area at the window's corner, which the drop point
    // check relies on.
    HWND files = CreateWindowExW(0, u"DragDropFileWindow", u"", WS_POPUP, X0, Y0 + 300, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    DragAcceptFiles(files, 1);
    ShowWindow(files, SW_SHOWNA);
    PumpAndSynchronize();

    ComPtr<LateOwner> owner(new LateOwner);
    headless_->InjectMouseMove({X0 + 50, Y0 + 100});
    headless_->InjectButton(win::MouseButton::Left, true);
    PumpAndSynchronize();
    // No file list is passed here; the names come from the owner's DropSourceGetFiles when a
    // target wants them.
    DropSourceExecute(ComPtr<IUnknown>(static_cast<IVUXDropSourceOperation*>(owner.Get())));
    ASSERT_TRUE(PumpUntil([&] { return owner->began.load(); }));
    // Taken once the drag has begun, so lookups made while starting it aren't mistaken for the
    // target asking.
    const int before = owner->asked;
    headless_->InjectMouseMove({X0 + 30, Y0 + 340});
    // The window's built-in target asks for the data when the drag enters it.
    ASSERT_TRUE(PumpUntil([&] { return owner->asked > before; }));
    headless_->InjectButton(win::MouseButton::Left, false);
    ASSERT_TRUE(PumpUntil([&] { return owner->ended.load(); }));
    // The drag can end before the window has served its WM_DROPFILES, so the test keeps pumping
    // for the message. An effect of 0 also stops the wait, as no drop would follow, and the next
    // check then reports it without the 20 second delay.
    ASSERT_TRUE(PumpUntil([&] { return FileWindow::drops == 1 || owner->endEffect == 0; }));
    EXPECT_EQ(owner->endEffect, DROPEFFECT_COPY);
    EXPECT_EQ(FileWindow::names, (std::vector<UnicodeString>{u"/tmp/one.ogg", u"/tmp/two words.wav"}));
    EXPECT_EQ(FileWindow::lengths, (std::vector<UINT>{12, 18}));
    EXPECT_EQ(FileWindow::cut, u"/tmp");
    // The drop point is in client coordinates: the pointer was at (430, 640) and the window is at
    // (400, 600), which gives (30, 40).
    EXPECT_EQ(FileWindow::point.x, 30);
    EXPECT_EQ(FileWindow::point.y, 40);
    DestroyWindow(files);
}

TEST(DropFiles, TheBlockHoldsTheHeaderThenEachWideNameWithItsZeroThenOneMore) {
    TVUXStringList list;
    list.Add(u"/a");
    list.Add(u"/bc");
    HGLOBAL h = WideMakeDropHandle(&list);
    ASSERT_NE(h, nullptr);
    // 20 bytes of header, then "/a" and "/bc" with a zero each, 3 + 4 = 7 wide characters or 14
    // bytes, then 2 bytes for the last zero: 36 in all.
    ASSERT_EQ(GlobalSize(h), 22u + 2 * 7);
    const auto* b = static_cast<const unsigned char*>(GlobalLock(h));
    // The header is a DROPFILES: the offset of the names (20, low byte first), a zero point, a
    // zero non-client flag, and the wide flag with all its bits set.
    const unsigned char header[20] = {20, 0, 0, 0, 0, 0, 0,    0,    0,    0,
                                      0,  0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(b, header, 20), 0);
    // The literal has 7 characters and the compiler adds one more zero, so the 16 bytes compared
    // include the zero that closes the list.
    const char16_t names[] = u"/a\0/bc\0";
    EXPECT_EQ(std::memcmp(b + 20, names, 16), 0);
    GlobalUnlock(h);

    TVUXStringList back;
    // A successful read with `true` also frees the block, so `h` must not be used or freed by the
    // test afterwards.
    EXPECT_TRUE(WideGetFilesFromDrag(h, &back, true));
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetString(1), u"/bc");
    EXPECT_EQ(GlobalSize(h), 0u) << "finished";

    // A block without names is neither read nor finished.
    HGLOBAL empty = WideMakeDropHandle(nullptr);
    EXPECT_FALSE(WideGetFilesFromDrag(empty, &back, true));
    // The list still held two names from the read before, so a failed read must empty it and not
    // leave old names behind.
    EXPECT_EQ(back.Count(), 0);
    EXPECT_GT(GlobalSize(empty), 0u);
    GlobalFree(empty);

    // A short or foreign block gives no names.
    HGLOBAL junk = GlobalAllocFromData("\x30\0\0\0", 4);
    // The block has 4 bytes, less than the 20 of a header, and its first field points to offset
    // 48, far past its end.
    EXPECT_EQ(DragQueryFileW(junk, 0xFFFFFFFFu, nullptr, 0), 0u);
    GlobalFree(junk);
    // This handle is the address of an ordinary object and not of a global block, so it must be
    // turned away before its bytes are taken for a header.
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(&back), 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST(DropFiles, UriListsBecomeLocalFileNamesAndBack) {
    const auto names = win::PathsFromUriList(
        "# comment\r\nfile:///music/a%20b.flac\r\nfile://localhost/x/%C3%A9.mp3\r\nhttp://host/y\r\n"
        "file://other/z\r\nfile:///bad%00name\nfile:/plain\n");
    // Three of the seven lines survive. The comment, the http address, the file on another host
    // and the name with an encoded zero are dropped; "localhost", a single slash after "file:" and
    // a bare line feed are accepted.
    EXPECT_EQ(names, (std::vector<UnicodeString>{u"/music/a b.flac", u"/x/é.mp3", u"/plain"}));
    // The "#" has to become %23, or a reader would take the rest of the name for a fragment.
    EXPECT_EQ(win::UriListFromDropFiles({u"/music/a b.flac", u"/x/é#.mp3"}),
              "file:///music/a%20b.flac\r\nfile:///x/%C3%A9%23.mp3\r\n");
}

TEST_F(DragDrop, ComponentsOnOneControlShareItsHookUntilTheLastGoes) {
    auto a = std::make_unique<TVUXDropTarget>(nullptr);
    auto b = std::make_unique<TVUXDropTarget>(nullptr);
    a->SetTarget(right_);
    b->SetTarget(right_);
    EXPECT_EQ(a->Hook(), b->Hook());
    EXPECT_EQ(TVUXDropTargetHookManager::HookCount(), 1);
    // Both components cover the same point, and the one attached last answers first. Once it is
    // gone, the point falls back to the other.
    EXPECT_EQ(a->Hook()->GetTarget(TPoint{X0 + 300, Y0 + 50}), static_cast<IVUXDropTarget*>(b.get()));
    // The hook has already registered this window, and a window can have only one registration, so
    // a second attempt is refused.
    EXPECT_EQ(RegisterDragDrop(right_->Handle(), a->Hook()), DRAGDROP_E_ALREADYREGISTERED);
    b.reset();
    EXPECT_EQ(a->Hook()->GetTarget(TPoint{X0 + 300, Y0 + 50}), static_cast<IVUXDropTarget*>(a.get()));
    // Screen x 500 is form x 100, which lies in the left panel, so the right panel's hook has no
    // target there.
    EXPECT_EQ(a->Hook()->GetTarget(TPoint{X0 + 100, Y0 + 50}), nullptr);

    // A re-created window is registered again.
    right_->RecreateWnd();
    right_->HandleNeeded();
    PumpAndSynchronize();
    EXPECT_EQ(RegisterDragDrop(right_->Handle(), a->Hook()), DRAGDROP_E_ALREADYREGISTERED);

    a.reset();
    EXPECT_EQ(TVUXDropTargetHookManager::HookCount(), 0);
    // With the last component gone its hook has removed the registration too, so there is nothing
    // left to revoke.
    EXPECT_EQ(RevokeDragDrop(right_->Handle()), DRAGDROP_E_NOTREGISTERED);
}

TEST_F(DragDrop, DraggingNearTheEdgesScrollsUnlessTheHandlerTakesIt) {
    for (auto [effect, action] : {std::pair{DWORD(7), daCopy},
                                  {DWORD(2), daMove},
                                  {DWORD(4), daLink},
                                  {DWORD(1), daCopy},
                                  {DWORD(3), daCopy}})
        EXPECT_EQ(TVUXDropTargetHook::GetActionFromEffect(effect), action);
    const TRect r(0, 0, 100, 200);
    // The sign gives the direction and the size gives the speed, which grows towards the edge. In
    // a rectangle 200 high, 5 from the top gives -4 and 5 from the bottom gives 4, while 16 from
    // the top is already outside the scrolling zone.
    for (auto [y, speed] : {std::pair{5, -4}, {12, -1}, {16, 0}, {100, 0}, {185, 1}, {195, 4}})
        EXPECT_EQ(TVUXDropTargetHelper::GetVScrollSpeed(TPoint{10, y}, r), speed) << y;

    TVUXDropTarget dt(nullptr);
    dt.SetTarget(right_);
    dt.CheckContentScrolling(TPoint{10, 5});
    dt.CheckContentScrolling(TPoint{10, 12});
    // The speed is the number of line messages sent: 4 for y 5 and 1 for y 12, together 5.
    EXPECT_EQ(right_->lineUps, 5);
    struct Taker {
        void Scroll(TObject*, TPoint, Integer, bool& handled) { handled = true; }
    } taker;
    dt.OnScroll = TVUXDropTargetScrollEvent(&taker, &Taker::Scroll);
    // At y 195 the panel would get four line-down messages; the handler sets `handled`, so none is
    // sent.
    dt.CheckContentScrolling(TPoint{10, 195});
    EXPECT_EQ(right_->lineDowns, 0);
}

} // namespace
