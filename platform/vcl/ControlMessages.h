/*
 * Supplies the message numbers, and the small records that travel with some of them, which let
 * controls and their parents talk through ordinary window messages. A property change or drag step
 * goes out as a CM_ number, while a notification that reached a parent goes back down to the child
 * as the original number plus CN_BASE. WParam and LParam carry the details, in places as the
 * address of a struct declared here. The two point helpers convert between packed and signed
 * coordinates. Apart from those helpers there is no logic here and no state.
 */
#pragma once
// The class library's own messages: component messages (CM_*, from 0xB000) that controls send
// each other when a property changes, and notification messages (CN_*, 0xBC00 + the window
// message) that a parent reflects back to the child window that sent WM_COMMAND, WM_NOTIFY,
// WM_DRAWITEM and their kind. The numbers are the class library's, which the system's controls
// compare against.

#include "platform/win/WinUser.h"

// clang-format off
constexpr UINT CM_BASE                 = 0xB000;
// The offsets are decimal while the base is hexadecimal: CM_GESTURE, at offset 82, is 0xB000 +
// 0x52 = 0xB052. Sender and receiver agree on nothing but the number, so renumbering an entry
// silently sends its message to the wrong handler.
constexpr UINT CM_ACTIVATE             = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE           = CM_BASE + 1;
constexpr UINT CM_GOTFOCUS             = CM_BASE + 2;
constexpr UINT CM_LOSTFOCUS            = CM_BASE + 3;
constexpr UINT CM_CANCELMODE           = CM_BASE + 4;
constexpr UINT CM_DIALOGKEY            = CM_BASE + 5;
constexpr UINT CM_DIALOGCHAR           = CM_BASE + 6;
constexpr UINT CM_FOCUSCHANGED         = CM_BASE + 7;
constexpr UINT CM_PARENTFONTCHANGED    = CM_BASE + 8;
constexpr UINT CM_PARENTCOLORCHANGED   = CM_BASE + 9;
constexpr UINT CM_HITTEST              = CM_BASE + 10;
constexpr UINT CM_VISIBLECHANGED       = CM_BASE + 11;
constexpr UINT CM_ENABLEDCHANGED       = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED         = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED          = CM_BASE + 14;
constexpr UINT CM_CURSORCHANGED        = CM_BASE + 15;
constexpr UINT CM_CTL3DCHANGED         = CM_BASE + 16;
constexpr UINT CM_PARENTCTL3DCHANGED   = CM_BASE + 17;
constexpr UINT CM_TEXTCHANGED          = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER           = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE           = CM_BASE + 20;
constexpr UINT CM_MENUCHANGED          = CM_BASE + 21;
constexpr UINT CM_APPKEYDOWN           = CM_BASE + 22;
constexpr UINT CM_APPSYSCOMMAND        = CM_BASE + 23;
constexpr UINT CM_BUTTONPRESSED        = CM_BASE + 24;
constexpr UINT CM_SHOWINGCHANGED       = CM_BASE + 25;
constexpr UINT CM_ENTER                = CM_BASE + 26;
constexpr UINT CM_EXIT                 = CM_BASE + 27;
constexpr UINT CM_DESIGNHITTEST        = CM_BASE + 28;
constexpr UINT CM_ICONCHANGED          = CM_BASE + 29;
constexpr UINT CM_WANTSPECIALKEY       = CM_BASE + 30;
constexpr UINT CM_INVOKEHELP           = CM_BASE + 31;
constexpr UINT CM_WINDOWHOOK           = CM_BASE + 32;
constexpr UINT CM_RELEASE              = CM_BASE + 33;
constexpr UINT CM_SHOWHINTCHANGED      = CM_BASE + 34;
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
constexpr UINT CM_SYSCOLORCHANGE       = CM_BASE + 36;
constexpr UINT CM_WININICHANGE         = CM_BASE + 37;
// Differs by one letter from CM_FONTCHANGED at offset 14. Both are plain UINT constants, so a
// mix-up compiles without complaint.
constexpr UINT CM_FONTCHANGE           = CM_BASE + 38;
constexpr UINT CM_TIMECHANGE           = CM_BASE + 39;
constexpr UINT CM_TABSTOPCHANGED       = CM_BASE + 40;
constexpr UINT CM_UIACTIVATE           = CM_BASE + 41;
constexpr UINT CM_UIDEACTIVATE         = CM_BASE + 42;
constexpr UINT CM_DOCWINDOWACTIVATE    = CM_BASE + 43;
constexpr UINT CM_CONTROLLISTCHANGE    = CM_BASE + 44;
constexpr UINT CM_GETDATALINK          = CM_BASE + 45;
constexpr UINT CM_CHILDKEY             = CM_BASE + 46;
// WParam 0 is a real value for this message, dmDragEnter, so a WParam left unset reads as a drag
// entering.
constexpr UINT CM_DRAG                 = CM_BASE + 47;
constexpr UINT CM_HINTSHOW             = CM_BASE + 48;
constexpr UINT CM_DIALOGHANDLE         = CM_BASE + 49;
constexpr UINT CM_ISTOOLCONTROL        = CM_BASE + 50;
constexpr UINT CM_RECREATEWND          = CM_BASE + 51;
constexpr UINT CM_INVALIDATE           = CM_BASE + 52;
constexpr UINT CM_SYSFONTCHANGED       = CM_BASE + 53;
constexpr UINT CM_CONTROLCHANGE        = CM_BASE + 54;
constexpr UINT CM_CHANGED              = CM_BASE + 55;
constexpr UINT CM_DOCKCLIENT           = CM_BASE + 56;
constexpr UINT CM_UNDOCKCLIENT         = CM_BASE + 57;
constexpr UINT CM_FLOAT                = CM_BASE + 58;
constexpr UINT CM_BORDERCHANGED        = CM_BASE + 59;
constexpr UINT CM_BIDIMODECHANGED      = CM_BASE + 60;
constexpr UINT CM_PARENTBIDIMODECHANGED = CM_BASE + 61;
constexpr UINT CM_ALLCHILDRENFLIPPED   = CM_BASE + 62;
constexpr UINT CM_ACTIONUPDATE         = CM_BASE + 63;
constexpr UINT CM_ACTIONEXECUTE        = CM_BASE + 64;
constexpr UINT CM_HINTSHOWPAUSE        = CM_BASE + 65;
constexpr UINT CM_DOCKNOTIFICATION     = CM_BASE + 66;
constexpr UINT CM_MOUSEWHEEL           = CM_BASE + 67;
constexpr UINT CM_ISSHORTCUT           = CM_BASE + 68;
// Offset 69 is skipped on purpose of numbering: closing the gap would shift this entry and those
// after it by one.
constexpr UINT CM_INVALIDATEDOCKHOST   = CM_BASE + 70;
constexpr UINT CM_SETACTIVECONTROL     = CM_BASE + 71;
constexpr UINT CM_POPUPHWNDDESTROY     = CM_BASE + 72;
constexpr UINT CM_CREATEPOPUP          = CM_BASE + 73;
constexpr UINT CM_DESTROYHANDLE        = CM_BASE + 74;
constexpr UINT CM_MOUSEACTIVATE        = CM_BASE + 75;
constexpr UINT CM_CONTROLLISTCHANGING  = CM_BASE + 76;
constexpr UINT CM_BUFFEREDPRINTCLIENT  = CM_BASE + 77;
constexpr UINT CM_UNTHEMECONTROL       = CM_BASE + 78;
constexpr UINT CM_DOUBLEBUFFEREDCHANGED = CM_BASE + 79;
constexpr UINT CM_PARENTDOUBLEBUFFEREDCHANGED = CM_BASE + 80;
constexpr UINT CM_STYLECHANGED         = CM_BASE + 81;
constexpr UINT CM_GESTURE              = CM_BASE + 82;
constexpr UINT CM_CUSTOMGESTURESCHANGED = CM_BASE + 83;
constexpr UINT CM_GESTUREMANAGERCHANGED = CM_BASE + 84;
constexpr UINT CM_STANDARDGESTURESCHANGED = CM_BASE + 85;
constexpr UINT CM_INPUTLANGCHANGE      = CM_BASE + 86;
constexpr UINT CM_TABLETOPTIONSCHANGED = CM_BASE + 87;
// The highest component message, 0xB000 + 88 = 0xB058. That leaves a wide gap before CN_BASE at
// 0xBC00, so the two ranges cannot be confused.
constexpr UINT CM_PARENTTABLETOPTIONSCHANGED = CM_BASE + 88;

// Adding the base is reversible: subtracting it from a reflected number gives back the window
// message. The sums stay below 0xC000, where the system's registered message numbers begin.
constexpr UINT CN_BASE              = 0xBC00;
// Written as a literal because WM_CHARTOITEM is declared further down. The two values must stay
// equal, or adding CN_BASE to the window message no longer yields this constant; the same holds
// for the other literal offsets in this list.
constexpr UINT CN_CHARTOITEM        = CN_BASE + 0x002F;
// WM_COMMAND is 0x0111, so the child receives 0xBD11. The child can thus tell its own reflected
// notification from a WM_COMMAND sent by one of its children.
constexpr UINT CN_COMMAND           = CN_BASE + WM_COMMAND;
constexpr UINT CN_COMPAREITEM       = CN_BASE + 0x0039;
constexpr UINT CN_CTLCOLORBTN       = CN_BASE + 0x0135;
constexpr UINT CN_CTLCOLORDLG       = CN_BASE + 0x0136;
constexpr UINT CN_CTLCOLOREDIT      = CN_BASE + 0x0133;
constexpr UINT CN_CTLCOLORLISTBOX   = CN_BASE + 0x0134;
constexpr UINT CN_CTLCOLORMSGBOX    = CN_BASE + 0x0132;
constexpr UINT CN_CTLCOLORSCROLLBAR = CN_BASE + 0x0137;
constexpr UINT CN_CTLCOLORSTATIC    = CN_BASE + 0x0138;
constexpr UINT CN_DELETEITEM        = CN_BASE + 0x002D;
constexpr UINT CN_DRAWITEM          = CN_BASE + 0x002B;
constexpr UINT CN_HSCROLL           = CN_BASE + WM_HSCROLL;
constexpr UINT CN_MEASUREITEM       = CN_BASE + 0x002C;
constexpr UINT CN_PARENTNOTIFY      = CN_BASE + WM_PARENTNOTIFY;
constexpr UINT CN_VKEYTOITEM        = CN_BASE + 0x002E;
constexpr UINT CN_VSCROLL           = CN_BASE + WM_VSCROLL;
constexpr UINT CN_KEYDOWN           = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP             = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR              = CN_BASE + WM_CHAR;
constexpr UINT CN_SYSKEYDOWN        = CN_BASE + WM_SYSKEYDOWN;
constexpr UINT CN_SYSCHAR           = CN_BASE + WM_SYSCHAR;
constexpr UINT CN_NOTIFY            = CN_BASE + WM_NOTIFY;

// Window messages the controls reflect that the windowing core does not number yet.
constexpr UINT WM_DRAWITEM    = 0x002B;
// If the windowing core gains one of these names as a constant, the definition here must go, since
// a second definition in the same scope does not compile.
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_DELETEITEM  = 0x002D;
constexpr UINT WM_VKEYTOITEM  = 0x002E;
constexpr UINT WM_CHARTOITEM  = 0x002F;
constexpr UINT WM_COMPAREITEM = 0x0039;
// The seven colour messages are consecutive, 0x0132 to 0x0138, so one range test from
// WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC covers them.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
               WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSCROLLBAR = 0x0137,
               WM_CTLCOLORSTATIC = 0x0138;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_WANTMESSAGE = 0x0004, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
                  DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040, DLGC_WANTCHARS = 0x0080,
                  DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;
// clang-format on

// Of WM_DRAWITEM (owner-drawn child windows).
struct DRAWITEMSTRUCT {
    // Field order and widths follow the system's structure of the same name, so code that casts a
    // WM_DRAWITEM lParam to this type depends on them. With 8-byte handles the five UINTs take 20
    // bytes and hwndItem starts at 24 after padding.
    UINT CtlType = 0;
    UINT CtlID = 0;
    // Unsigned, so the -1 the system passes for an empty list box appears as 0xFFFFFFFF. Check for
    // it before using the value as an index.
    UINT itemID = 0;
    UINT itemAction = 0;
    // A set of bit flags: test single bits with &, because several states can be set at once.
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    void* hDC = nullptr;
    RECT rcItem{};
    // Pointer-sized, so an item can carry an address as well as a number.
    ULONG_PTR itemData = 0;
};

// The mouse point of a mouse message as signed client coordinates.
inline POINT PointOfMessage(const TMessage& m) {
    // Coordinates can be negative, for instance while a captured mouse is left of the window: a
    // low word of 0xFFFB gives x = -5. WM_MOUSEWHEEL packs screen coordinates, so for that message
    // the result is a screen point.
    return {GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
}
inline LPARAM PointToLParam(int x, int y) {
    // Each coordinate keeps its low 16 bits, so a negative x cannot spill into y: (-5, 10) packs
    // to 0x000AFFFB. Values outside -32768 to 32767 wrap, and 40000 reads back as -25536.
    return MAKELPARAM(WORD(std::int16_t(x)), WORD(std::int16_t(y)));
}

// CM_DRAG: WParam is what happens, LParam points at a TDragRec.
enum TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
class TDragObject;
// Holds plain pointers and has no destructor, so destroying a record frees neither Source nor
// Target. As LParam carries only its address, the record must outlive the handling of the message;
// a local one suits a synchronous send, not a post.
struct TDragRec {
    POINT Pos{}; // screen point
    TDragObject* Source = nullptr;
    // Untyped, so cast it back to the same pointer type that was stored. A cast from void* makes
    // no adjustment for base classes.
    void* Target = nullptr; // the control the message is for
    bool Docking = false;
};

// A key message as the shortcut chain sees it (IsShortCut of forms, menus and actions).
struct TWMKey {
    UINT Msg = 0;
    WORD CharCode = 0; // the virtual-key code
    // 32 bits hold all the key flags, but the value is signed: bit 31, set on key release, makes
    // it negative. Test flags with a mask rather than by comparing sizes.
    LONG KeyData = 0;  // the lParam of the key message
    // Starts at 0, so the caller reads 0 when no handler in the chain writes an answer.
    LRESULT Result = 0;
};
