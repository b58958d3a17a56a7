#pragma once
// The user interface's drawing calls: 3-D edges, frame controls, images in states and focus
// rectangles, in the classic look, from the system colours (GetSysColor). Included by Gdi.h.
//
// - DrawEdge draws each layer as one-pixel lines, the outer one on the rectangle's edge and the
//   inner one inside it (a layer that is not asked for takes no room). Top and left lines take the
//   top-left colour, bottom and right ones the bottom-right colour; the bottom-right lines run the
//   whole side, so they own the top-right and bottom-left corners. Colours: a raised outer line
//   COLOR_3DLIGHT / COLOR_3DDKSHADOW, a sunken outer line COLOR_3DSHADOW / COLOR_3DHIGHLIGHT, a
//   raised inner line COLOR_3DHIGHLIGHT / COLOR_3DSHADOW, a sunken inner line COLOR_3DDKSHADOW /
//   COLOR_3DLIGHT. BF_SOFT swaps the top-left colours of the two layers; BF_FLAT makes the outer
//   layer COLOR_3DSHADOW and the inner COLOR_3DFACE all round, BF_MONO (before BF_FLAT) the outer
//   COLOR_WINDOWFRAME and the inner COLOR_WINDOW. BF_MIDDLE fills what is left with COLOR_3DFACE
//   (COLOR_WINDOW with BF_FLAT or BF_MONO); BF_ADJUST gives that rectangle back. BF_DIAGONAL is
//   not drawn (FALSE).
// - DrawFrameControl: DFC_BUTTON push buttons (EDGE_RAISED with BF_SOFT, EDGE_SUNKEN when pushed;
//   checked and not pushed: a face dithered with COLOR_3DHIGHLIGHT; DFCS_ADJUSTRECT gives the
//   face back), check boxes and three-state boxes (a square as large as the rectangle's smaller
//   side, centred, sunken, COLOR_WINDOW inside, COLOR_3DFACE when pushed or inactive, the tick in
//   COLOR_WINDOWTEXT, COLOR_3DSHADOW when inactive or three-state) and radio buttons (a round box
//   of the same size, the ring halves in the edge colours, a dot when checked; DFCS_BUTTONRADIOMASK
//   draws the round shape black on white). DFC_SCROLL arrows (up, down, left, right, combo box: a
//   raised button, flat when pushed with the arrow moved one pixel down and right, the arrow in
//   COLOR_BTNTEXT, embossed when inactive) and the size grip. DFC_MENU check mark, bullet and
//   arrows, black on white as the platform draws them (a mask for the caller's colours).
//   DFCS_FLAT and DFCS_MONO pass BF_FLAT and BF_MONO to the edges; DFCS_TRANSPARENT leaves the
//   background of boxes. DFC_CAPTION and DFC_POPUPMENU are not drawn (FALSE).
// - DrawStateW draws text (DST_TEXT, DST_PREFIXTEXT with "&" marks), an icon, a bitmap or what
//   the output function draws (DST_COMPLEX, or any kind when a function is given; it is called
//   with the DC's viewport moved to the image and the image's size). cx and cy 0 take the image's
//   own size (text: its extent), which DST_COMPLEX must give. DSS_NORMAL draws the image as it
//   is; the other states draw its shape: the pixels that are not white once the image is drawn
//   in black on white. DSS_MONO paints the shape with the given brush, DSS_DISABLED embosses it
//   (COLOR_3DHIGHLIGHT one pixel down and right, then COLOR_3DSHADOW), DSS_UNION draws the image
//   and dithers its shape with COLOR_HIGHLIGHT (every other pixel). DSS_RIGHT right-aligns text,
//   DSS_HIDEPREFIX and DSS_PREFIXONLY work as DT_HIDEPREFIX and DT_PREFIXONLY.
// - DrawFocusRect inverts every other pixel of a frame SM_CXFOCUSBORDER by SM_CYFOCUSBORDER
//   wide, starting with the top-left corner; drawing it again removes it. Colours are inverted,
//   the alpha byte of a 32-bit surface is kept; a 4- or 8-bit surface inverts its indexes.
// - FrameRect and InvertRect are in Gdi.h.

#include "platform/gdi/GdiTypes.h"

// clang-format off
constexpr UINT BDR_RAISEDOUTER = 0x0001, BDR_SUNKENOUTER = 0x0002, BDR_RAISEDINNER = 0x0004,
               BDR_SUNKENINNER = 0x0008, BDR_OUTER = 0x0003, BDR_INNER = 0x000C, BDR_RAISED = 0x0005,
               BDR_SUNKEN = 0x000A;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001, BF_TOP = 0x0002, BF_RIGHT = 0x0004, BF_BOTTOM = 0x0008,
               BF_TOPLEFT = BF_TOP | BF_LEFT, BF_TOPRIGHT = BF_TOP | BF_RIGHT,
               BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT, BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT,
               BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM, BF_DIAGONAL = 0x0010,
               BF_MIDDLE = 0x0800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000;

constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4, DFC_POPUPMENU = 5;
constexpr UINT DFCS_MENUARROW = 0x0000, DFCS_MENUCHECK = 0x0001, DFCS_MENUBULLET = 0x0002,
               DFCS_MENUARROWRIGHT = 0x0004;
constexpr UINT DFCS_SCROLLUP = 0x0000, DFCS_SCROLLDOWN = 0x0001, DFCS_SCROLLLEFT = 0x0002,
               DFCS_SCROLLRIGHT = 0x0003, DFCS_SCROLLCOMBOBOX = 0x0005, DFCS_SCROLLSIZEGRIP = 0x0008,
               DFCS_SCROLLSIZEGRIPRIGHT = 0x0010;
constexpr UINT DFCS_BUTTONCHECK = 0x0000, DFCS_BUTTONRADIOIMAGE = 0x0001, DFCS_BUTTONRADIOMASK = 0x0002,
               DFCS_BUTTONRADIO = 0x0004, DFCS_BUTTON3STATE = 0x0008, DFCS_BUTTONPUSH = 0x0010;
constexpr UINT DFCS_INACTIVE = 0x0100, DFCS_PUSHED = 0x0200, DFCS_CHECKED = 0x0400,
               DFCS_TRANSPARENT = 0x0800, DFCS_HOT = 0x1000, DFCS_ADJUSTRECT = 0x2000, DFCS_FLAT = 0x4000,
               DFCS_MONO = 0x8000;

constexpr UINT DST_COMPLEX = 0x0000, DST_TEXT = 0x0001, DST_PREFIXTEXT = 0x0002, DST_ICON = 0x0003,
               DST_BITMAP = 0x0004;
constexpr UINT DSS_NORMAL = 0x0000, DSS_UNION = 0x0010, DSS_DISABLED = 0x0020, DSS_MONO = 0x0080,
               DSS_HIDEPREFIX = 0x0200, DSS_PREFIXONLY = 0x0400, DSS_RIGHT = 0x8000;
// clang-format on

using DRAWSTATEPROC = BOOL (*)(HDC dc, LPARAM data, WPARAM wdata, int cx, int cy);

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
BOOL DrawStateW(HDC dc, HBRUSH fore, DRAWSTATEPROC output, LPARAM data, WPARAM wdata, int x, int y, int cx,
                int cy, UINT flags);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
