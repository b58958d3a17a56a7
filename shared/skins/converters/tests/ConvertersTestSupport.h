#pragma once
// Hand-made skins of the older versions: an INI configuration, old layout documents and
// pictures, and the packages they are stored in.

#include "shared/skins/packages/RUK.Skins.h"

#include <memory>
#include <string>

namespace rukconverterstest {

void AddText(TRUKSkin& skin, const UnicodeString& name, const std::string& text);
std::string Text(TRUKSkin& skin, const UnicodeString& name);
// A skin image of one colour with the given frames stacked vertically.
void AddImage(TRUKSkin& skin, const UnicodeString& name, int width, int height, int frames = 1);

// A 300.5 skin: main window with buttons, a clone, a zero-sized element, a slider and a custom
// time display; a playlist with tabs and the playlist site; the menu and hint colours.
std::unique_ptr<TRUKSkin> MakeSkin3005();
// The skin as a "TUZ3" version 2 package (the container of 300.5 skins).
std::string PackTUZ3v2(TRUKSkin& skin);

// A 2.11 skin: the old sections of its configuration, plain bitmaps, no layouts.
std::unique_ptr<TRUKSkin> MakeSkin2110(bool withQuickFileInfo);
// The skin as a "TUZP" version 2 package (the container of 2.11 skins, names of 32 bytes).
std::string PackTUZPv2(TRUKSkin& skin);

} // namespace rukconverterstest
