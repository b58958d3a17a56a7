#pragma once
// Texts of the playlist views; the player replaces them by localized messages on each change of
// language. Main thread only.

#include "platform/rtl/System.h"

extern UnicodeString LangPlaylistDropItemsHere;
extern UnicodeString LangPlaylistLoading;
extern UnicodeString LangPlaylistLocked;
