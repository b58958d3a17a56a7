#pragma once
// What the tag fuzz targets do with every container class: read the bytes, mix the tags, write
// them back into a copy (after a few edits when asked, so that writers build and place new
// data) and read the copy again.

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/QEK.Core.h"

template <class C> void RoundTrip(const TBytes& bytes, bool edit = false) {
    TBytesStream s(bytes);
    C c;
    c.Load(&s, nullptr);
    if (!c.Loaded) return;
    TNUQFileInfo mixed;
    c.GetMixedInfo(&mixed);
    if (edit)
        for (Integer i = 0; i < c.GetCount(); ++i) {
            c.GetTagItem(i)->SetTitle(u"Fuzzed title \u00e9");
            c.GetTagItem(i)->SetTrack(u"3/9");
        }
    TBytesStream out(bytes);
    try {
        c.DataWrite(&out);
    } catch (const std::exception&) {
        return;
    }
    C again;
    again.Load(&out, nullptr);
}
