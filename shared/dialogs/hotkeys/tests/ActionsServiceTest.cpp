// The action manager service and its adapters: plug-in actions as property lists with hotkeys,
// look-up by identifier, menu items under the host's place holders, and lifetimes.

#include "shared/dialogs/hotkeys/ZOLV.Actions.Service.h"
#include "shared/dialogs/hotkeys/tests/HotkeysTestSupport.h"

#include "platform/rtl/SysUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"

#include <gtest/gtest.h>

namespace {

using hotkeystest::Program;

struct CountingEvent : TInterfacedObject, IZOLVActionEvent {
    ZOLV_CLASS(CountingEvent, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVActionEvent)
public:
    int calls = 0;
    // A bare pointer that holds no reference, so it is good for comparing identities while the
    // sender still lives and not for calling into it later.
    IUnknown* lastSender = nullptr;
    void OnExecute(IUnknown* sender) noexcept override {
        ++calls;
        lastSender = sender;
    }
};
ZOLV_CLASS_IMPL(CountingEvent)

UnicodeString StringProperty(IZOLVPropertyList* list, Integer id) {
    ComPtr<IZOLVString> s;
    if (list->GetValueAsObject(id, IID_IZOLVString, reinterpret_cast<void**>(s.ReleaseAndGetAddressOf())) !=
        S_OK)
        return u"<none>";
    return UnicodeString(s->GetData(), std::size_t(s->GetLength()));
}

// The temporary string adapter lives until the end of the return expression, which covers the
// whole call; the list has to take its own reference to keep it longer.
HRESULT SetString(IZOLVPropertyList* list, Integer id, const UnicodeString& text) {
    return list->SetValueAsObject(id, MakeStringAdapter(text).Get());
}

// A typed out-parameter for ComPtr (its address is untyped).
template <class I> I** Out(ComPtr<I>& p) {
    // ReleaseAndGetAddressOf lets go of the object held before, so one pointer can serve several
    // look-ups, but a failed look-up leaves it empty.
    return reinterpret_cast<I**>(p.ReleaseAndGetAddressOf());
}

class ActionsService : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless back end goes in before the service, the program and the manager exist, so
        // whatever they do with windows or hotkeys happens there and not on the real desktop.
        previous_ = win::SetWindowBackend(backend_);
        ZOLVCoreAdaptersRegister(Core());
        ZOLVActionManagerInitialize();
        program_ = std::make_unique<Program>(std::initializer_list<const char16_t*>{u"acHost"});
        // Built on the program's action list, so the program has to exist first and go last.
        hotkeys_ = std::make_unique<TZOLVCustomHotkeysManager>(program_->List());
    }
    void TearDown() override {
        // The service is finalized while the hotkeys manager and the action list still stand; then
        // the manager goes before the program whose list it was given, and the back end is put
        // back at the end.
        ZOLVActionManagerFinalize();
        hotkeys_.reset();
        program_.reset();
        win::SetWindowBackend(previous_);
    }
    // Asks the core for a new object by its interface identifier. A failure is recorded without
    // stopping the test, so the result may be empty and callers that go on to use adapters assert
    // on it.
    template <class I> ComPtr<I> Create() {
        ComPtr<I> obj;
        EXPECT_EQ(Core()->CreateObject(I::IID, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())), S_OK);
        return obj;
    }

    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<TZOLVCustomHotkeysManager> hotkeys_;
};

// A plain TEST without the fixture, so nothing has initialized the service when it is asked for.
TEST(ActionsServiceLifetime, IsNilOutsideItsUnit) {
    try {
        ZOLVActionManager();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"FZOLVActionManager is nil");
    }
}

TEST_F(ActionsService, ActionPropertiesReachTheActionAndItsHotkeyItem) {
    auto action = Create<IZOLVAction>();
    ASSERT_TRUE(action);
    ComPtr<IZOLVActionAdapter> adapter;
    ASSERT_TRUE(Supports(action, adapter));
    // A raw pointer into the object behind the adapter. It dangles once the action is freed below,
    // and from then on the test uses it just as a value to look up.
    TAction* a = adapter->GetAction();
    TZOLVHotkeyItem* item = hotkeys_->Items()->FindByAction(a);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(a->ActionList(), program_->List());

    EXPECT_EQ(SetString(action.Get(), 1, u"my.plugin=next"), S_OK);
    EXPECT_EQ(SetString(action.Get(), 2, u"Next track"), S_OK);
    EXPECT_EQ(SetString(action.Get(), 3, u"Player"), S_OK);
    EXPECT_EQ(action->SetValueAsInt32(4, 0), S_OK);
    // Key codes carry the key in the low byte and modifiers above it: 0x4000 with 'N' is Ctrl+N,
    // and 0x10000 with 'N' on the next line is Win+N. 176 is a bare media key without modifiers.
    EXPECT_EQ(action->SetValueAsInt32(5, 0x4000 | 'N'), S_OK);
    EXPECT_EQ(action->SetValueAsInt32(6, 0x10000 | 'N'), S_OK);
    EXPECT_EQ(action->SetValueAsInt32(7, 176), S_OK);
    EXPECT_EQ(StringProperty(action.Get(), 1), u"my.plugin=next");
    EXPECT_EQ(a->Caption(), u"Next track");
    EXPECT_EQ(item->GroupName(), u"Player");
    // The group was set as "Player" and is found as "player", so group look-up ignores case; the
    // action just added stands last in it.
    EXPECT_EQ(hotkeys_->GetGroups()->Find(u"player")->Actions.back(), a);
    EXPECT_FALSE(a->Enabled());
    struct IntCase {
        Integer id, want;
    } ints[] = {{4, 0}, {5, 0x4000 | 'N'}, {6, 0x10000 | 'N'}, {7, 176}};
    for (const auto& c : ints) {
        // Starts at -1, a value no row expects, so a getter that returns S_OK without writing is
        // caught.
        Integer v = -1;
        EXPECT_EQ(action->GetValueAsInt32(c.id, &v), S_OK) << c.id;
        EXPECT_EQ(v, c.want) << c.id;
    }
    // Property 5 sets the default of the local hotkey too, not just the current value, so a
    // plug-in's own choice does not count as a change by the user.
    EXPECT_EQ(item->HotkeyLocalDefault(), 0x4000u | 'N');
    Integer v;
    EXPECT_EQ(action->GetValueAsInt32(99, &v), E_INVALIDARG);
    EXPECT_EQ(action->SetValueAsInt32(99, 1), E_INVALIDARG);

    // The handler runs on execution; an object that is no handler is refused and changes nothing.
    ComPtr<CountingEvent> handler = rtl::New<CountingEvent>();
    // The cast picks the handler's interface base, because the class also derives from
    // TInterfacedObject.
    EXPECT_EQ(action->SetValueAsObject(8, static_cast<IZOLVActionEvent*>(handler.Get())), S_OK);
    EXPECT_EQ(action->SetValueAsObject(8, MakeStringAdapter(u"x").Get()), E_INVALIDARG);
    // Property 4 was set to 0 above, so the action has to be enabled again before it is executed.
    a->SetEnabled(true);
    EXPECT_TRUE(a->Execute());
    EXPECT_EQ(handler->calls, 1);
    // Handlers receive the plug-in's own action object as sender; SameObject compares identity,
    // since two interface pointers to one object may differ.
    EXPECT_TRUE(SameObject(handler->lastSender, action.Get()));

    // Registration loads its hotkeys under an identifier safe as a key.
    EXPECT_EQ(Core()->RegisterExtension(IID_IZOLVServiceActionManager, action.Get()), S_OK);
    // The equals sign, which would end a key in an ini line, has become an underscore, while the
    // dot stays.
    EXPECT_EQ(item->ID(), u"my.plugin_next");

    // Freed, the action leaves the hotkeys manager and the action list.
    adapter = nullptr;
    // The adapter is a second reference to the same object, so both have to be dropped before the
    // action is freed.
    action = nullptr;
    EXPECT_EQ(hotkeys_->Items()->FindByAction(a), nullptr);
    // What remains is acHost, the one action the fixture's program was made with.
    EXPECT_EQ(program_->List()->ActionCount(), 1);
}

TEST_F(ActionsService, ActionOutlivingTheHotkeysManagerAnswersWithoutItsHotkeys) {
    auto action = Create<IZOLVAction>();
    EXPECT_EQ(action->SetValueAsInt32(5, 0x4000 | 'N'), S_OK);
    // The manager goes first while the action is still held. The calls below must succeed without
    // it: reads give 0 or an empty text, and writes and registration are accepted without effect
    // on a hotkey item.
    hotkeys_.reset();
    Integer v = -1;
    EXPECT_EQ(action->GetValueAsInt32(5, &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SetString(action.Get(), 3, u"Player"), S_OK);
    EXPECT_EQ(StringProperty(action.Get(), 3), u"");
    EXPECT_EQ(Core()->RegisterExtension(IID_IZOLVServiceActionManager, action.Get()), S_OK);
}

TEST_F(ActionsService, ActionsAndMenuItemsAreFoundByIdentifierFirstCreatedFirst) {
    auto first = Create<IZOLVAction>();
    auto second = Create<IZOLVAction>();
    auto menu = Create<IZOLVMenuItem>();
    SetString(first.Get(), 1, u"dup");
    SetString(second.Get(), 1, u"dup");
    // A menu item keeps its identifier in property 2, an action in property 1.
    SetString(menu.Get(), 2, u"menu.id");
    auto* service = ZOLVActionManager();
    ComPtr<IZOLVAction> found;
    EXPECT_EQ(service->GetByID(MakeStringAdapter(u"dup").Get(), Out(found)), S_OK);
    EXPECT_TRUE(SameObject(found.Get(), first.Get()));
    // Identifiers are compared with case, unlike group names.
    EXPECT_EQ(service->GetByID(MakeStringAdapter(u"DUP").Get(), Out(found)), E_INVALIDARG);
    EXPECT_EQ(service->GetByID(MakeStringAdapter(u"").Get(), Out(found)), E_INVALIDARG);
    // The identifier matches, but the object is a menu item and an action was asked for, hence a
    // different error from that for an unknown identifier.
    EXPECT_EQ(service->GetByID(MakeStringAdapter(u"menu.id").Get(), Out(found)), E_NOINTERFACE);
    ComPtr<IZOLVMenuItem> item;
    EXPECT_EQ(service->GetByID(MakeStringAdapter(u"menu.id").Get(), Out(item)), S_OK);
    EXPECT_TRUE(SameObject(item.Get(), menu.Get()));
    // Modifier value 3 gives Ctrl and Alt together, the same code as the text form.
    EXPECT_EQ(service->MakeHotkey(3, 'K'), THotkeyHelper::Make(u"Ctrl+Alt+K"));
    // Only the key's low byte counts.
    EXPECT_EQ(service->MakeHotkey(12, Byte(0x170)), 0x12070u);
}

TEST_F(ActionsService, MenuItemsHangUnderPlaceHoldersAndNeverUnderTheirOwnChildren) {
    // Declared first and so destroyed last: the plug-in items below are released while the host's
    // menu still exists.
    auto host = std::make_unique<TComponent>(nullptr);
    auto* root = new TMenuItem(host.get());
    auto* file = new TMenuItem(host.get());
    auto* tools = new TMenuItem(host.get());
    auto* last = new TMenuItem(host.get());
    root->Add(file);
    root->Add(tools);
    root->Add(last);
    auto* service = ZOLVActionManager();
    // The two modes differ in where a child lands: imAfter makes it a sibling following the host's
    // item, imSubItem puts it inside that item.
    service->RegisterMenuPlaceHolder(1, file, TZOLVMenuPlaceHolderInsertMode::imAfter);
    service->RegisterMenuPlaceHolder(2, tools, TZOLVMenuPlaceHolderInsertMode::imSubItem);
    ComPtr<IZOLVMenuItem> after, sub;
    ASSERT_EQ(service->GetBuiltIn(1, Out(after)), S_OK);
    ASSERT_EQ(service->GetBuiltIn(2, Out(sub)), S_OK);
    EXPECT_EQ(service->GetBuiltIn(3, Out(sub)), E_INVALIDARG);
    // The failed look-up above emptied the pointer, so the second place holder is fetched again.
    ASSERT_EQ(service->GetBuiltIn(2, Out(sub)), S_OK);

    auto parent = Create<IZOLVMenuItem>();
    auto child = Create<IZOLVMenuItem>();
    ComPtr<IZOLVMenuItemAdapter> pa, ca;
    ASSERT_TRUE(Supports(parent, pa));
    ASSERT_TRUE(Supports(child, ca));
    SetString(parent.Get(), 3, u"Plugin");
    // Property 11 is the parent. The place holder stands for the first item of root, so the
    // plug-in's item goes to index 1 and pushes tools to 2.
    EXPECT_EQ(parent->SetValueAsObject(11, after.Get()), S_OK);
    EXPECT_EQ(root->IndexOf(pa->GetMenuItem()), 1); // right after the host's item
    EXPECT_EQ(child->SetValueAsObject(11, parent.Get()), S_OK);
    EXPECT_EQ(ca->GetMenuItem()->Parent(), pa->GetMenuItem());
    // Its own child cannot take it: the item stays detached.
    EXPECT_EQ(parent->SetValueAsObject(11, child.Get()), E_UNEXPECTED);
    // The old place under root is given up even though the new parent was refused, so a caller
    // cannot count on the item staying where it was.
    EXPECT_EQ(pa->GetMenuItem()->Parent(), nullptr);
    EXPECT_EQ(parent->SetValueAsObject(11, sub.Get()), S_OK);
    EXPECT_EQ(pa->GetMenuItem()->Parent(), tools);
    EXPECT_EQ(tools->IndexOf(pa->GetMenuItem()), tools->Count() - 1);
    ComPtr<IZOLVMenuItem> gotParent;
    EXPECT_EQ(parent->GetValueAsObject(11, IID_IZOLVMenuItem,
                                       reinterpret_cast<void**>(gotParent.ReleaseAndGetAddressOf())),
              S_OK);
    // The getter hands back the place holder's object that was set, not a new wrapper around the
    // host's menu.
    EXPECT_TRUE(SameObject(gotParent.Get(), sub.Get()));

    // Style, visibility and check state.
    struct Case {
        Integer id, set, get;
    } cases[] = {{5, 1, 1}, {5, 2, 2}, {5, 0, 0}, {12, 0, 0}, {13, 1, 1}, {4, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(parent->SetValueAsInt32(c.id, c.set), S_OK);
        Integer v = -1;
        EXPECT_EQ(parent->GetValueAsInt32(c.id, &v), S_OK);
        EXPECT_EQ(v, c.get) << c.id << " " << c.set;
    }

    // Unregistering detaches the item and clears its children.
    EXPECT_EQ(Core()->UnregisterExtension(IID_IZOLVServiceMenuManager, parent.Get()), S_OK);
    EXPECT_EQ(pa->GetMenuItem()->Parent(), nullptr);
    EXPECT_EQ(pa->GetMenuItem()->Count(), 0);
    // The child was detached along with its parent but not freed; the references held here keep
    // both objects usable.
    EXPECT_EQ(ca->GetMenuItem()->Parent(), nullptr);

    // A freed host item leaves the built-in list.
    delete file;
    EXPECT_EQ(service->GetBuiltIn(1, Out(after)), E_INVALIDARG);
}

TEST_F(ActionsService, ClickAndShowCallTheirHandlersAndFollowTheLinkedAction) {
    auto action = Create<IZOLVAction>();
    auto menu = Create<IZOLVMenuItem>();
    ComPtr<IZOLVMenuItemAdapter> ma;
    ASSERT_TRUE(Supports(menu, ma));
    // Three separate counters, so a call that reaches the wrong handler shows up.
    ComPtr<CountingEvent> clicks = rtl::New<CountingEvent>(), shows = rtl::New<CountingEvent>(),
                          runs = rtl::New<CountingEvent>();
    EXPECT_EQ(menu->SetValueAsObject(6, static_cast<IZOLVActionEvent*>(clicks.Get())), S_OK);
    EXPECT_EQ(menu->SetValueAsObject(7, static_cast<IZOLVActionEvent*>(shows.Get())), S_OK);
    ma->GetMenuItem()->Click();
    // No menu is really opened here, so OnShow is called directly. static_cast checks nothing at
    // run time: this holds as long as the core creates a TZOLVMenuItemAdapter for IZOLVMenuItem.
    static_cast<TZOLVMenuItemAdapter*>(static_cast<TZOLVCustomMenuItemAdapter*>(ma.Get()))->OnShow();
    EXPECT_EQ(clicks->calls, 1);
    EXPECT_EQ(shows->calls, 1);
    EXPECT_EQ(menu->SetValueAsObject(1, MakeStringAdapter(u"x").Get()), E_INVALIDARG);
    action->SetValueAsObject(8, static_cast<IZOLVActionEvent*>(runs.Get()));
    SetString(action.Get(), 2, u"Run it");
    // Linking takes over the action's caption, and from then on a click runs the action's handler.
    EXPECT_EQ(menu->SetValueAsObject(1, action.Get()), S_OK);
    EXPECT_EQ(ma->GetMenuItem()->Caption(), u"Run it");
    ma->GetMenuItem()->Click();
    EXPECT_EQ(runs->calls, 1);

    // The service going first leaves empty adapters behind.
    ZOLVActionManagerFinalize();
    EXPECT_EQ(menu->SetValueAsInt32(4, 1), E_HANDLE);
    EXPECT_EQ(action->SetValueAsInt32(4, 1), E_HANDLE);
    // The linked action's hotkey item is gone although the test still holds its adapter; the item
    // left belongs to acHost.
    EXPECT_EQ(hotkeys_->Items()->Count(), 1);
}

} // namespace
