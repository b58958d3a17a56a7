/*
 * Runs a tree of TMenuItem as a skinned popup on the menu loop of VUX.MenuBars.h. ShowItems makes
 * an action manager and a root window for one run, BuildItems copies the visible items of one
 * level into action clients, and deeper levels are filled when they are about to open. Rows and
 * windows take their look from the TVUXStyleMenu of the popup, found through the root window. A
 * choice travels up to the root window, which posts the item's command to a hidden window, so the
 * click is handled from the message queue and not inside the run. The same path serves menus of
 * the class library through the installed menu engine.
 */
#include "runtime/controls/VUX.PopupMenu.h"

#include "runtime/controls/VUX.Graphics.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/win/ObjectInstance.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXMenuActionManager)
ZOLV_CLASS_IMPL(TVUXMenuActionClientItem)
ZOLV_CLASS_IMPL(TVUXMenuAction)
ZOLV_CLASS_IMPL(TVUXMenuPopupWindow)
ZOLV_CLASS_IMPL(TVUXMenuItemControl)
ZOLV_CLASS_IMPL(TVUXPopup)

namespace vuxpopupmenu {

// ShowItems raises the count and its scope guard lowers it. A count rather than a flag, since one
// popup object may run while another is still open.
Integer& ActivePopups() {
    static Integer count = 0;
    return count;
}

// The popup list's window: a chosen item's command comes back here after the menu loop and is
// clicked the way the platform clicks a chosen system-menu item.
HWND PopupListWindow() {
    // Created on the first call and kept for later ones, so it outlives the popup whose choice it
    // receives.
    static HWND window = AllocateHWnd([](TMessage& m) {
        if (m.Msg == WM_COMMAND) {
            // The item is looked up by command number when the message arrives, not when it is
            // posted. A number that finds no item by then is dropped.
            if (TMenuItem* item = PopupList().FindCommand(Word(LOWORD(m.WParam)))) item->Click();
            m.Result = 0;
            return;
        }
        m.Result = DefWindowProcW(nullptr, m.Msg, m.WParam, m.LParam);
    });
    return window;
}

// Null for a null client and for a client of another class; callers test for it.
TVUXMenuActionClientItem* PopupClient(TVUXActionClient* client) {
    return dynamic_cast<TVUXMenuActionClientItem*>(client);
}

// Menus of the class library itself (an edit's own menu) run as skinned ones in the default
// style: a popup of the moment shows the menu's items and hands the choice back the same way.
class PlainMenuEngine : public IMenuEngine {
public:
    bool Popup(TPopupMenu* menu, TPoint screenPos) override {
        // With false the menu was not shown here: there is none, or a skinned popup is already
        // running.
        if (!menu || acMenusHasActivePopup()) return false;
        TVUXPopup runner(nullptr);
        // The items go straight to ShowItems because the runner's own item list is empty. The
        // runner may die at the end of this function: the posted command names an item of the
        // caller's menu, not of the runner.
        runner.ShowItems(menu->Items(), TRect(screenPos.X, screenPos.Y, screenPos.X, screenPos.Y));
        menu->DoClose();
        return true;
    }
};

PlainMenuEngine& Engine() {
    static PlainMenuEngine engine;
    return engine;
}

void UninstallPlainMenuEngine() {
    // Clears the engine only if it is still this one; an engine set by someone else stays.
    if (vcl::MenuEngine() == &Engine()) vcl::SetMenuEngine(nullptr);
}

} // namespace vuxpopupmenu

void acInstallMenuEngine() {
    // An engine that is already set is kept.
    if (!vcl::MenuEngine()) vcl::SetMenuEngine(&vuxpopupmenu::Engine());
}

RTL_REGISTER_UNIT("ZOLV.Runtime", 245, "VUX.PopupMenu", &acInstallMenuEngine,
                  &vuxpopupmenu::UninstallPlainMenuEngine);

// ---- TMenuItemHelper ----

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* self, const UnicodeString& caption, const UnicodeString& hint,
                                    TShortCut shortCut, TNotifyEvent onClick, Integer tag) {
    auto* item = new TMenuItem(self);
    item->SetShortCut(shortCut);
    item->SetCaption(caption);
    item->OnClick = onClick;
    item->SetTag(tag);
    item->SetHint(hint);
    // Added last, so the parent receives an item whose caption, shortcut and handler are already
    // set.
    self->Add(item);
    return item;
}

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* self, const UnicodeString& caption, TShortCut shortCut,
                                    TNotifyEvent onClick, Integer tag) {
    return AddItem(self, caption, UnicodeString(), shortCut, onClick, tag);
}

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* self, const UnicodeString& caption, TNotifyEvent onClick,
                                    Integer tag) {
    return AddItem(self, caption, UnicodeString(), 0, onClick, tag);
}

TMenuItem* TMenuItemHelper::AddSeparator(TMenuItem* self) {
    return AddItem(self, cLineCaption, TNotifyEvent(), 0);
}

// False when item is self or one of its ancestors, since putting it under self would close a loop
// in the tree. With File > Recent, File cannot go under Recent, but Recent can go under File.
bool TMenuItemHelper::CanBeParent(const TMenuItem* self, const TMenuItem* item) {
    for (const TMenuItem* p = self; p; p = p->Parent())
        if (p == item) return false;
    return true;
}

void TMenuItemHelper::DeleteWithTag(TMenuItem* self, Integer tag) {
    // Runs backwards because deleting an item takes it out of the list and moves the later ones
    // down. Direct children only.
    for (Integer i = self->Count() - 1; i >= 0; --i)
        if (self->Items(i)->Tag() == tag) delete self->Items(i);
}

TMenuItem* TMenuItemHelper::GetDefaultItem(const TMenuItem* self) {
    for (Integer i = 0; i < self->Count(); ++i)
        if (self->Items(i)->Default()) return self->Items(i);
    return nullptr;
}

Integer TMenuItemHelper::GetIndex(const TMenuItem* self) {
    // -1 for an item without a parent, such as the root.
    return self->Parent() ? self->Parent()->IndexOf(self) : -1;
}

bool acMenusHasActivePopup() {
    return vuxpopupmenu::ActivePopups() > 0;
}

// ---- Model ----

TClass TVUXMenuActionManager::GetActionClientItemClass() const {
    // BuildItems casts each new client to this class to store its TMenuItem and skips a client
    // that does not fit.
    return TVUXMenuActionClientItem::ClassId();
}

TVUXMenuAction::TVUXMenuAction(TComponent* owner) : TCustomAction(owner) {
    // It stands for the item, which is enabled without a handler too.
    SetDisableIfNoHandler(false);
}

bool TVUXMenuAction::Execute() {
    // The handler gets the menu item as its sender, not this action.
    if (menuItem_ && menuItem_->OnClick) menuItem_->OnClick(menuItem_);
    return true;
}

// ---- Windows ----

TVUXMenuPopupWindow::TVUXMenuPopupWindow(TComponent* owner) : TVUXMenuCustomPopupWindow(owner) {}

// Only the root window is given a popup_, so a sub-menu window climbs its parents to find the
// style. The global popup style is the last resort.
TVUXStyleMenu* TVUXMenuPopupWindow::GetStyle() {
    for (TVUXMenuCustomBar* m = this; m; m = m->ParentMenu())
        if (auto* w = dynamic_cast<TVUXMenuPopupWindow*>(m); w && w->popup_) return w->popup_->Style();
    if (auto* w = dynamic_cast<TVUXMenuPopupWindow*>(RootMenu()); w && w->popup_) return w->popup_->Style();
    return acGlobalSource()->StylePopup();
}

TCustomImageList* TVUXMenuPopupWindow::GetImages() {
    // A root with a popup decides alone: if that popup has no image list, the result is null and
    // the manager's list is not tried.
    if (auto* w = dynamic_cast<TVUXMenuPopupWindow*>(RootMenu()); w && w->popup_) return w->popup_->Images();
    return ActionManager() ? ActionManager()->Images() : nullptr;
}

TVUXActionControlClass TVUXMenuPopupWindow::GetControlClass(TVUXActionClientItem*) {
    return [](TComponent* owner) -> TVUXCustomActionControl* { return new TVUXMenuItemControl(owner); };
}

TVUXMenuPopupClass TVUXMenuPopupWindow::GetPopupClass() {
    // Sub-menu windows made here get no popup_; GetStyle, GetImages and ExecuteItem rely on that
    // to reach the root.
    return [](TComponent* owner) -> TVUXMenuCustomPopupWindow* { return new TVUXMenuPopupWindow(owner); };
}

Integer TVUXMenuPopupWindow::GetScrollButtonHeight() {
    return GetStyle()->GetItemHeight();
}

TRect TVUXMenuPopupWindow::GetBorders() {
    return GetStyle()->Borders()->GetRect();
}

void TVUXMenuPopupWindow::DrawBorder(HDC dc) {
    // The rectangle covers the whole window from 0,0, margins included, so dc must have its origin
    // at the window's corner and not at the client area.
    GetStyle()->DrawBorder(dc, TRect(0, 0, Width(), Height()));
}

void TVUXMenuPopupWindow::DrawScrollButton(TCanvas* canvas, const TRect& rect, bool up, bool enabled) {
    TVUXStyleMenu* style = GetStyle();
    HDC dc = canvas->Handle();
    style->DrawBackground(dc, rect, false);
    // The old font is kept so that it can be selected back before the new one is deleted; GDI does
    // not properly free a font still selected in a DC. AssignFontParams also leaves the text
    // colour in dc, which the arrow takes.
    const HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
    HFONT font = style->AssignFontParams(dc, false, false, enabled);
    acDrawArrow(dc, rect, TColor(GetTextColor(dc)), up ? makTop : makBottom);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void TVUXMenuPopupWindow::Paint() {
    GetStyle()->DrawBackground(Canvas()->Handle(), ClientRect(), false);
    if (!scrollUpRect_.IsEmpty()) DrawScrollButton(Canvas(), scrollUpRect_, true, firstVisibleIndex_ > 0);
    // The lower strip is enabled while rows remain below. With 15 rows and 10 shown, first index 3
    // gives 13 < 15, enabled; index 5 gives 15, disabled.
    if (!scrollDownRect_.IsEmpty())
        DrawScrollButton(Canvas(), scrollDownRect_, false,
                         firstVisibleIndex_ + visibleCount_ < GetItemCount());
}

void TVUXMenuPopupWindow::BuildItems(TMenuItem* item, TVUXActionClient* client) {
    // Old rows go first, so a null or disabled item ends with an empty list.
    client->Items()->Clear();
    if (!item || !item->Enabled()) return;
    // OnShow runs for all children, hidden ones too, before the lines are rethought and the rows
    // copied, so what it changes on them still counts.
    for (Integer i = 0; i < item->Count(); ++i) {
        ComPtr<IVUXMenuItem> shown;
        if (Supports(item->Items(i), shown)) shown->OnShow();
    }
    item->RethinkLines();
    // The run's actions live as long as the run's model: a closed sub-menu window must not
    // take the actions of rows its parent shows again.
    TComponent* owner = RootMenu();
    for (Integer i = 0; i < item->Count(); ++i) {
        TMenuItem* mi = item->Items(i);
        if (!mi->Visible()) continue;
        auto* c = vuxpopupmenu::PopupClient(client->Items()->AddItem());
        if (!c) continue;
        if (auto* a = dynamic_cast<TContainedAction*>(mi->Action())) c->SetAction(a);
        c->SetCaption(mi->Caption());
        c->SetMenuItem(mi);
        if (mi->Count() > 0 && mi->Enabled()) {
            // An empty client without a TMenuItem marks that a sub-menu exists; ExpandPlaceholder
            // swaps it for real rows. A disabled parent gets none, so it has nothing to open.
            c->Items()->AddItem();
        } else if (!mi->Action() && !mi->Caption().empty() && !mi->IsLine()) {
            // Stands in for an item that has no action of its own. Separators and rows without a
            // caption get none.
            auto* a = new TVUXMenuAction(owner);
            a->SetMenuItem(mi);
            a->SetActionList(ActionManager());
            a->SetAutoCheck(mi->AutoCheck());
            a->SetCaption(mi->Caption());
            a->SetChecked(mi->Checked());
            a->SetEnabled(mi->Enabled());
            a->OnExecute = mi->OnClick;
            a->SetHelpContext(mi->HelpContext());
            a->SetGroupIndex(mi->GroupIndex());
            a->SetImageIndex(mi->ImageIndex());
            a->SetShortCut(mi->ShortCut());
            a->SetVisible(mi->Visible());
            c->SetAction(a);
            c->SetImageIndex(mi->ImageIndex());
            c->SetShortCut(mi->ShortCut());
            c->SetVisible(mi->Visible());
            c->SetCaption(mi->Caption());
            c->SetDefault(mi->Default());
        }
    }
}

// The rows are built before the base call because that shows nothing without items. The menu
// starts one pixel below the rectangle: a bottom of 224 gives y 225.
void TVUXMenuPopupWindow::Popup(TMenuItem* item, const TRect& rect) {
    SetPopupRect(rect);
    TVUXActionClient* client = ActionClient();
    if (!client) return;
    BuildItems(item, client);
    TVUXMenuCustomPopupWindow::Popup(rect.Left, rect.Bottom + 1);
}

void TVUXMenuPopupWindow::ExpandPlaceholder(TVUXMenuCustomItem* item) {
    TVUXActionClientItem* client = item ? item->ActionClient() : nullptr;
    auto* mc = vuxpopupmenu::PopupClient(client);
    if (!mc || !mc->MenuItem() || !client->HasItems()) return;
    auto* first = vuxpopupmenu::PopupClient(client->Items()->Clients(0));
    // A first row with a TMenuItem means the level is already filled, so the parent's OnClick does
    // not run again for it.
    if (first && first->MenuItem()) return;
    TMenuItem* mi = mc->MenuItem();
    // OnClick runs before the copy so that it can add or change the sub-items. If it leaves none
    // visible, BuildItems also removes the placeholder and the client is left empty.
    if (mi->OnClick) mi->OnClick(mi);
    BuildItems(mi, client);
}

void TVUXMenuPopupWindow::CreatePopup(TVUXMenuCustomBar* parentMenu, TVUXMenuCustomItem* item) {
    // The sub-items are built before the engine decides whether anything shows: an OnClick
    // that fills nothing leaves no empty window.
    if (RootMenu()->InMenuLoop()) ExpandPlaceholder(item);
    TVUXMenuCustomPopupWindow::CreatePopup(parentMenu, item);
}

void TVUXMenuPopupWindow::ExpandItem(TVUXMenuCustomItem* item) {
    TVUXMenuCustomPopupWindow::ExpandItem(item);
    // Does nothing when CreatePopup has already filled the level.
    ExpandPlaceholder(item);
}

void TVUXMenuPopupWindow::ExecuteItem(TVUXActionClientItem* client) {
    // A sub-menu window hands the choice to its parent, level by level, until the root with the
    // popup takes it: from the third level that is two steps.
    if (!popup_) {
        if (TVUXMenuCustomBar* parent = ParentMenu()) parent->ExecuteItem(client);
        return;
    }
    if (auto* mc = vuxpopupmenu::PopupClient(client); mc && mc->MenuItem()) popup_->DoSelect(mc->MenuItem());
}

// ---- Rows ----

TVUXMenuPopupWindow* TVUXMenuItemControl::Window() const {
    return dynamic_cast<TVUXMenuPopupWindow*>(Menu());
}

TMenuItem* TVUXMenuItemControl::MenuItem() const {
    auto* mc = vuxpopupmenu::PopupClient(actionClient_);
    return mc ? mc->MenuItem() : nullptr;
}

// Measures the row for its widest look and sets its size; the position is left as it is. The
// window is null when the row sits in another kind of menu, and then the global style serves.
void TVUXMenuItemControl::CalcBounds() {
    TVUXMenuPopupWindow* w = Window();
    TVUXStyleMenu* style = w ? w->GetStyle() : acGlobalSource()->StylePopup();
    const bool isDefault = actionClient_ && actionClient_->Default();
    // Wide enough for every look of the row.
    TVUXFont font;
    font.Assign(style->GetFont(0));
    font.SetHeight(font.GetHeight() * vuxPopupScale());
    // Joins the styles of the three fonts: if one is bold and another underlined, the text is
    // measured bold and underlined.
    TFontStyles fs = font.GetStyle() + style->GetFont(1)->GetStyle() + style->GetFont(2)->GetStyle();
    if (isDefault) fs.Include(fsBold);
    font.SetStyle(fs);
    const UnicodeString caption = actionClient_ ? actionClient_->Caption() : UnicodeString();
    plainCaption_ = StripHotkey(caption);
    // A memory DC is enough for measuring and needs no window handle.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT h = font.CreateHandle();
    const HGDIOBJ old = SelectObject(dc, h);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing. The caption keeps its hotkey mark, which DrawTextW
    // turns into an underline and does not count as a character.
    DrawTextW(dc, caption.c_str(), Integer(caption.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    textBounds_ = TRect(r.left, r.top, r.right, r.bottom);
    Integer shortCutWidth = 0;
    if (GetHasShortCut()) {
        const UnicodeString& text = actionClient_->ShortCutText();
        RECT s{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), Integer(text.size()), &s, DT_CALCRECT | DT_SINGLELINE);
        shortCutWidth = s.right - s.left;
        shortCutBounds_ = TRect(0, textBounds_.Top, shortCutWidth, textBounds_.Bottom);
    } else {
        shortCutBounds_ = TRect();
    }
    SelectObject(dc, old);
    DeleteObject(h);
    DeleteDC(dc);
    const Integer height = GetSeparator() ? style->GetSeparatorHeight() : style->GetItemHeight();
    // The row height is added to the width as room for the square sub-menu arrow at the right.
    // With scale 1, shortcut 40, gutter 24, height 22, spacing 5 and text 80, the width is 40 + 24
    // + 22 + 5 + 80 + 4 = 175.
    const Integer width = shortCutWidth + style->GetItemGutterWidth() + height + spacing_ * vuxPopupScale() +
                          textBounds_.Right + textBounds_.Left + 4 * vuxPopupScale();
    SetBounds(Left(), Top(), width, height);
}

void TVUXMenuItemControl::Paint() {
    TVUXMenuPopupWindow* w = Window();
    TVUXStyleMenu* style = w ? w->GetStyle() : acGlobalSource()->StylePopup();
    HDC dc = Canvas()->Handle();
    const TRect r = ClientRect();
    if (GetSeparator()) {
        style->DrawSeparator(dc, r);
        return;
    }
    style->DrawBackground(dc, r, selected_);
    TMenuItem* mi = MenuItem();
    // Also guards the lines below: a menu item here means that actionClient_ is not null.
    if (!mi) return;
    const bool enabled = Enabled();
    const bool isDefault = actionClient_->Default();
    style->DrawText(dc, r, actionClient_->Caption(),
                    GetHasShortCut() ? actionClient_->ShortCutText() : UnicodeString(), selected_, isDefault,
                    enabled);
    const Integer gutter = style->GetItemGutterWidth();
    // The check mark and the image share the gutter and the mark wins, so a checked item shows no
    // image.
    if (mi->Checked()) {
        style->DrawMark(dc, r, mi->RadioItem(), selected_);
    } else if (TCustomImageList* images = w ? w->GetImages() : nullptr;
               images && mi->ImageIndex() >= 0 && mi->ImageIndex() < images->Count()) {
        // Centres the image in the gutter: a gutter of 24 and an image 16 wide give 4 pixels on
        // each side.
        const Integer x = r.Left + (gutter - images->Width()) / 2;
        const Integer y = (r.Top + r.Bottom - images->Height()) / 2;
        images->Draw(Canvas(), x, y, mi->ImageIndex(), enabled);
    }
    if (mi->Count() > 0) {
        const HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
        HFONT font = style->AssignFontParams(dc, selected_, false, enabled);
        const COLORREF ink = GetTextColor(dc);
        const Integer side = r.Height();
        // The arrow takes a square as wide as the row is high: in a row 200 by 22 it spans 178 to
        // 200.
        acDrawArrow(dc, TRect(r.Right - side, r.Top, r.Right, r.Bottom), TColor(ink), makLeft);
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

// ---- TVUXPopup ----

TVUXPopup::TVUXPopup(TComponent* owner) : TPopupMenu(owner), style_(rtl::New<TVUXStyleMenu>(this)) {}

TVUXPopup::~TVUXPopup() {
    // The window goes before the manager it was bound to. After a finished run both are already
    // null.
    delete window_;
    window_ = nullptr;
    delete manager_;
    manager_ = nullptr;
    delete style_;
    SetImages(nullptr);
}

void TVUXPopup::SetStyle(TVUXStyleMenu* style) {
    // Copies into the popup's own style object, so the caller keeps its own and pointers handed
    // out by GetStyle stay good.
    style_->Assign(style);
}

void TVUXPopup::SetImages(TCustomImageList* images) {
    if (images == images_) return;
    if (images_) images_->RemoveFreeNotification(this);
    images_ = images;
    // Asks to be told when the list is freed; Notification then clears the pointer.
    if (images_) images_->FreeNotification(this);
}

void TVUXPopup::Notification(TComponent* component, TOperation operation) {
    TPopupMenu::Notification(component, operation);
    if (operation == opRemove && component == images_) images_ = nullptr;
}

bool TVUXPopup::Popup(Integer x, Integer y) {
    PopupUnderControl(TRect(x, y, x, y));
    return true;
}

void TVUXPopup::PrepareShow() {
    // The order matters: the popup handler may change the items, then their actions are initiated,
    // and the separator lines are settled last on the result.
    DoPopup(this);
    DoInitialize();
    Items()->RethinkLines();
}

void TVUXPopup::PopupUnderControl(const TRect& rect) {
    if (IsShown()) return;
    SetPopupPoint(TPoint(rect.Left, rect.Bottom));
    PrepareShow();
    // Returns only when the menu has closed. DoClose therefore runs before the click of the chosen
    // item, which is still waiting in the message queue.
    DoShow(rect);
    DoClose();
}

void TVUXPopup::PopupUnderControl(TControl* control, TAlignment) {
    if (!control) return;
    // The rectangle is in screen coordinates: a control of 80 by 24 at 100,200 gives
    // 100,200,180,224.
    const TPoint o = control->ClientToScreen(TPoint(0, 0));
    PopupUnderControl(TRect(o.X, o.Y, o.X + control->Width(), o.Y + control->Height()));
}

void TVUXPopup::DoInitialize() {
    if (ComponentState().Contains(csDesigning)) return;
    // Top level only; deeper items are not initiated here.
    for (Integer i = 0; i < Items()->Count(); ++i)
        Items()->Items(i)->InitiateAction();
}

void TVUXPopup::DoSelect(TMenuItem* item) {
    // Posted, not sent, so the item's handler does not run inside this call, while the run's
    // windows and model still exist.
    if (item) PostMessageW(vuxpopupmenu::PopupListWindow(), WM_COMMAND, item->Command(), 0);
}

void TVUXPopup::DoShow(const TRect& rect) {
    ShowItems(Items(), rect);
}

void TVUXPopup::ShowItems(TMenuItem* root, const TRect& rect) {
    // A second run would overwrite window_ and manager_ of the one still open.
    if (IsShown() || !root) return;
    // Whatever the loop does, the run's windows and model go and the counter comes back.
    manager_ = new TVUXMenuActionManager(this);
    window_ = new TVUXMenuPopupWindow(nullptr);
    ++vuxpopupmenu::ActivePopups();
    const rtl::ScopeExit guard([this] {
        --vuxpopupmenu::ActivePopups();
        // Both fields are cleared before anything is deleted, so code that runs during the
        // deletion finds no half-destroyed window or manager here. The window again goes first.
        TVUXMenuPopupWindow* w = std::exchange(window_, nullptr);
        TVUXMenuActionManager* m = std::exchange(manager_, nullptr);
        delete w;
        delete m;
    });
    // Must come before Popup: the style, the images and the final choice are all reached through
    // this pointer on the root.
    window_->SetPopup(this);
    window_->SetActionManager(manager_);
    manager_->SetImages(images_);
    auto* bar = static_cast<TVUXActionBarItem*>(manager_->ActionBars()->Add());
    // Binds the window to its client; without one, Popup returns before building any rows.
    bar->SetActionBar(window_);
    bar->SetAutoSize(false);
    window_->Popup(root, rect);
}
