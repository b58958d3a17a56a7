#pragma once
// The menu model: menu items in a tree (TMenuItem), menus holding a root item (TMenu, TMainMenu,
// TPopupMenu) and the list of live popup menus. No drawing: the control library's menu windows
// draw the items themselves (through the OnDrawItem-style hooks) in their own modal loop, and
// they come in as the menu engine. TPopupMenu::Popup fires OnPopup, updates the items' actions,
// fixes hot keys and separator lines, and hands the menu to the engine; with no engine
// installed it shows nothing and returns false.
//
// A menu item follows its action (caption, checked, enabled, hint, image, shortcut, visible,
// the click) until the item's own value differs. Checking a radio item unchecks the radio items
// of its group (same parent, same GroupIndex).
//
// Threading: main thread only.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ShortCuts.h"

#include <memory>
#include <vector>

class TMenu;
class TMenuItem;
class TMenuActionLink;

enum TOwnerDrawStateFlag {
    odSelected,
    odGrayed,
    odDisabled,
    odChecked,
    odFocused,
    odDefault,
    odHotLight,
    odInactive,
    odNoAccel,
    odNoFocusRect,
    odReserved1,
    odReserved2,
    odComboBoxEdit
};
using TOwnerDrawState = TSet<TOwnerDrawStateFlag>;

enum TMenuItemAutoFlag { maAutomatic, maManual, maParent };
using TMenuAutoFlag = TMenuItemAutoFlag;
enum TFindItemKind { fkCommand, fkHandle, fkShortCut };
enum TPopupAlignment { paLeft, paRight, paCenter };
enum TTrackButton { tbRightButton, tbLeftButton };

using TMenuDrawItemEvent = TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, TOwnerDrawState State)>;
using TMenuMeasureItemEvent =
    TDelegate<void(TObject* Sender, TCanvas* ACanvas, Integer& Width, Integer& Height)>;
using TMenuChangeEvent = TDelegate<void(TObject* Sender, TMenuItem* Source, bool Rebuild)>;

constexpr const char16_t* cLineCaption = u"-";
constexpr const char16_t* cHotkeyPrefix = u"&";

class TMenuItem : public TComponent {
    ZOLV_CLASS(TMenuItem, TComponent)
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    // ---- Properties ----
    const UnicodeString& Caption() const { return caption_; }
    void SetCaption(const UnicodeString& v);
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool v);
    Byte GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(Byte v);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool v) { autoCheck_ = v; }
    bool Default() const { return default_; }
    // One default item per submenu.
    void SetDefault(bool v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    Integer ImageIndex() const { return imageIndex_; }
    void SetImageIndex(Integer v);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v);
    const UnicodeString& Hint() const { return hint_; }
    void SetHint(const UnicodeString& v);
    Integer HelpContext() const { return helpContext_; }
    void SetHelpContext(Integer v) { helpContext_ = v; }
    bool Break() const { return break_; }
    void SetBreak(bool v);
    TMenuItemAutoFlag AutoHotkeys() const { return autoHotkeys_; }
    void SetAutoHotkeys(TMenuItemAutoFlag v) { autoHotkeys_ = v; }
    TMenuItemAutoFlag AutoLineReduction() const { return autoLineReduction_; }
    void SetAutoLineReduction(TMenuItemAutoFlag v) { autoLineReduction_ = v; }
    // The command number WM_COMMAND carries for this item (unique in the process).
    Word Command() const { return command_; }
    bool IsLine() const { return caption_ == cLineCaption; }

    // ---- Action ----
    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);
    TMenuActionLink* ActionLink() const { return actionLink_.get(); }
    // Updates the linked action; the engine calls it before it shows the item.
    virtual void InitiateAction();

    // ---- Children ----
    Integer Count() const { return Integer(items_.size()); }
    TMenuItem* Items(Integer index) const;
    TMenuItem* operator[](Integer index) const { return Items(index); }
    TMenuItem* Parent() const { return parent_; }
    Integer MenuIndex() const;
    void SetMenuIndex(Integer index);
    // The menu the item's tree belongs to, or null.
    TMenu* GetParentMenu() const;
    void Add(TMenuItem* item);
    void Add(const std::vector<TMenuItem*>& items);
    // Raises EMenuError for an item that already has a parent or an index out of range.
    void Insert(Integer index, TMenuItem* item);
    // Takes the item at the index out of the menu (the caller or its owner still owns it).
    void Delete(Integer index);
    void Remove(TMenuItem* item);
    // Frees every child.
    void Clear();
    Integer IndexOf(const TMenuItem* item) const;
    // The child with that caption, hot-key marks ignored, case-insensitive; null when none.
    TMenuItem* Find(const UnicodeString& caption) const;
    TMenuItem* NewTopLine();
    TMenuItem* NewBottomLine();
    // Visible items of the whole tree, for the engine: is there anything to show.
    Integer VisibleCount() const;

    // ---- Menu work ----
    // An enabled item: AutoCheck toggles, then the action runs, or OnClick.
    virtual void Click();
    // Hides separators at the start or end and repeated ones (of this level and below); true
    // when any changed.
    bool RethinkLines();
    // Gives items without a hot key one that no sibling uses (AutoHotkeys); true when any
    // changed.
    bool RethinkHotkeys();
    // The engine's drawing hooks: these fire the events.
    virtual void DoDrawItem(TCanvas* canvas, const TRect& rect, TOwnerDrawState state);
    virtual void DoMeasureItem(TCanvas* canvas, Integer& width, Integer& height);
    bool HasDrawHook() const { return bool(OnDrawItem) || bool(OnAdvancedDrawItem); }

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

    void Notification(TComponent* component, TOperation operation) override;
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }

protected:
    // A property changed: the menu's OnChange (rebuild when the shape changed).
    void MenuChanged(bool rebuild);

private:
    friend class TMenu;
    bool IsAutoHotkeys() const;
    bool IsAutoLineReduction() const;
    void UncheckGroup();

    UnicodeString caption_, hint_;
    bool checked_ = false, radioItem_ = false, autoCheck_ = false, default_ = false;
    bool enabled_ = true, visible_ = true, break_ = false;
    Byte groupIndex_ = 0;
    Integer imageIndex_ = -1, helpContext_ = 0;
    TShortCut shortCut_ = scNone;
    TMenuItemAutoFlag autoHotkeys_ = maParent, autoLineReduction_ = maParent;
    Word command_ = 0;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr; // of the root item only
    std::vector<TMenuItem*> items_;
    std::unique_ptr<TMenuActionLink> actionLink_;
};

// A menu item's link: every property the item shows follows the action while linked.
class TMenuActionLink : public TActionLink {
    ZOLV_CLASS(TMenuActionLink, TActionLink)
public:
    explicit TMenuActionLink(TMenuItem* client) : TActionLink(client), item_(client) {}
    bool IsCaptionLinked() override;
    bool IsCheckedLinked() override;
    bool IsEnabledLinked() override;
    bool IsHintLinked() override;
    bool IsImageIndexLinked() override;
    bool IsShortCutLinked() override;
    bool IsVisibleLinked() override;
    bool IsGroupIndexLinked() override;
    void SetCaption(const UnicodeString& v) override;
    void SetChecked(bool v) override;
    void SetEnabled(bool v) override;
    void SetHint(const UnicodeString& v) override;
    void SetImageIndex(Integer v) override;
    void SetShortCut(TShortCut v) override;
    void SetVisible(bool v) override;
    void SetGroupIndex(Integer v) override;
    void SetAutoCheck(bool v) override;

private:
    TMenuItem* item_;
};

class TMenu : public TComponent {
    ZOLV_CLASS(TMenu, TComponent)
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    TMenuItem* Items() const { return items_.get(); }
    // fkCommand: Command(); fkShortCut: ShortCut() (visible items only); fkHandle: not kept.
    TMenuItem* FindItem(UINT value, TFindItemKind kind) const;
    // Clicks the item with this command; false when none has it.
    bool DispatchCommand(Word command);
    // Runs the item (and its action) whose shortcut the key is, when it and its parents are
    // enabled; true when taken.
    virtual bool IsShortCut(TShortCut shortCut);
    bool IsShortCut(const TMessage& keyMessage);
    TMenuItemAutoFlag AutoHotkeys() const { return autoHotkeys_; }
    void SetAutoHotkeys(TMenuItemAutoFlag v) { autoHotkeys_ = v == maParent ? maAutomatic : v; }
    TMenuItemAutoFlag AutoLineReduction() const { return autoLineReduction_; }
    void SetAutoLineReduction(TMenuItemAutoFlag v) { autoLineReduction_ = v == maParent ? maAutomatic : v; }
    bool OwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool v) { ownerDraw_ = v; }
    TMenuChangeEvent OnChange;

protected:
    friend class TMenuItem;
    virtual void MenuChanged(TMenuItem* source, bool rebuild);

private:
    std::unique_ptr<TMenuItem> items_;
    TMenuItemAutoFlag autoHotkeys_ = maAutomatic, autoLineReduction_ = maAutomatic;
    bool ownerDraw_ = false;
};

class TMainMenu : public TMenu {
    ZOLV_CLASS(TMainMenu, TMenu)
public:
    explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
};

class TPopupMenu;

// What draws and runs popup menus: the control library installs one. Popup shows the menu at
// the screen point (the engine clicks the chosen item itself) and says whether it showed.
class IMenuEngine {
public:
    virtual ~IMenuEngine() = default;
    virtual bool Popup(TPopupMenu* menu, TPoint screenPos) = 0;
    // The engine should close the menu it shows, if any.
    virtual void CloseMenu(TPopupMenu*) {}
};

class TPopupMenu : public TMenu {
    ZOLV_CLASS(TPopupMenu, TMenu)
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool v) { autoPopup_ = v; }
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* c);
    TPopupAlignment Alignment() const { return alignment_; }
    void SetAlignment(TPopupAlignment a) { alignment_ = a; }
    TTrackButton TrackButton() const { return trackButton_; }
    void SetTrackButton(TTrackButton b) { trackButton_ = b; }
    TPoint PopupPoint() const { return popupPoint_; }
    // Shows the menu at a screen point through the menu engine; false (and nothing shown, no
    // OnPopup) when no engine is installed or the engine did not show it.
    virtual bool Popup(Integer x, Integer y);
    // What Popup does before the menu shows (OnPopup, the items' actions, free hot keys, the
    // separators): also for a tray that shows the menu itself.
    virtual void PrepareShow();
    void CloseMenu();
    TNotifyEvent OnPopup;
    TNotifyEvent OnClose;
    // The engine calls it when the menu closed.
    void DoClose();
    void Notification(TComponent* component, TOperation operation) override;

protected:
    virtual void DoPopup(TObject* sender);
    // For menus that show themselves (overriding Popup).
    void SetPopupPoint(TPoint p) { popupPoint_ = p; }

private:
    bool autoPopup_ = true;
    TComponent* popupComponent_ = nullptr;
    TPopupAlignment alignment_ = paLeft;
    TTrackButton trackButton_ = tbRightButton;
    TPoint popupPoint_;
};

// The popup menus alive in the process, in creation order.
class TPopupList {
public:
    Integer Count() const { return Integer(menus_.size()); }
    TPopupMenu* Items(Integer i) const { return menus_.at(std::size_t(i)); }
    void Add(TPopupMenu* m) { menus_.push_back(m); }
    void Remove(TPopupMenu* m);
    // The item with that command in any popup menu, or null.
    TMenuItem* FindCommand(Word command) const;

private:
    std::vector<TPopupMenu*> menus_;
};
TPopupList& PopupList();

class EMenuError : public Exception {
public:
    using Exception::Exception;
};

// Builds an item in code.
TMenuItem* NewItem(const UnicodeString& caption, TShortCut shortCut, bool checked, bool enabled,
                   TNotifyEvent onClick, Integer helpContext, const UnicodeString& name);
TMenuItem* NewLine();
// The caption without its hot-key marks ("&&" stays one "&").
UnicodeString StripHotkey(const UnicodeString& text);
// The hot-key character of a caption (upper case), 0 for none.
WideChar GetHotkey(const UnicodeString& text);

namespace vcl {
// Installs the menu engine (the caller keeps it); returns the previous one. Null: none.
IMenuEngine* SetMenuEngine(IMenuEngine* engine);
IMenuEngine* MenuEngine();
} // namespace vcl
