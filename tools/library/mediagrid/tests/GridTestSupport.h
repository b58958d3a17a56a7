/*
 * Replaces the current clock and window back end for the length of one test, so that time and
 * input come from the test itself. The helpers inject an event or advance the clock and then pump
 * the message queue, so a test can check the result on its next line. MakeTable fixes the column
 * order, and Load fills rows by those column numbers, so it needs a table built that way. Derived
 * fixtures run the base SetUp before their own and the base TearDown after it.
 */
#pragma once
// The media grid control tests' fixture: the headless window back end with a fake clock, a form
// holding the control under test, input injected as the user gives it, and a track table
// filled the way the data controller fills it (rows of interned values).

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gridtest {

// The artist, title, album, size, duration and mark go into column values, while file and id are
// set on the row itself. The texts are bare pointers, so they must stay valid until Load has run.
struct TTrack {
    const char16_t* file;
    const char16_t* artist;
    const char16_t* title;
    const char16_t* album;
    Int64 size, duration, mark;
    Int64 id;
};

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock and back end go in before the form is created, so the form never meets the
        // previous ones.
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 700, 500);
    }
    void TearDown() override {
        // Reverse order of SetUp: the form goes first, and the pump handles what its destruction
        // left queued while the headless back end is still installed.
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
    }
    void Pump() { Application->ProcessMessages(); }
    void Show() {
        form_->Show();
        Pump();
    }
    TPoint Screen(TControl* c, int x, int y) { return c->ClientToScreen(TPoint(x, y)); }
    void MoveTo(TControl* c, int x, int y) {
        const TPoint p = Screen(c, x, y);
        backend_->InjectMouseMove({p.X, p.Y});
        Pump();
    }
    // The pointer moves first because the button events carry no position. Press and release are
    // pumped separately, so the control has handled the press before the release arrives.
    void Click(TControl* c, int x, int y) {
        MoveTo(c, x, y);
        backend_->InjectButton(win::MouseButton::Left, true);
        Pump();
        backend_->InjectButton(win::MouseButton::Left, false);
        Pump();
    }
    void Tick(int ms) {
        clock_.Advance(std::uint64_t(ms));
        Pump();
    }

    // A table with the columns sArtist, sTitle, sAlbum, iSize, iDuration, iMark on the form.
    TZOLVMediaGridTable* MakeTable(int width = 600, int height = 400) {
        // The form owns the table, so callers get a plain pointer that is valid until TearDown and
        // must not be deleted.
        auto* table = rtl::New<TZOLVMediaGridTable>(static_cast<TComponent*>(form_.get()));
        table->SetBounds(0, 0, width, height);
        table->SetParent(form_.get());
        TZOLVMediaGridTableDataSource* ds = table->DataSource();
        ds->BeginUpdate();
        ds->AddColumn(u"sArtist", &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"sTitle", &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"sAlbum", &TZOLVMediaGridDataColumn::Create, true, true);
        ds->AddColumn(u"iSize", &TZOLVMediaGridDataColumnFileSize::Create, false, true);
        ds->AddColumn(u"iDuration", &TZOLVMediaGridDataColumnDuration::Create, false, true);
        ds->AddColumn(u"iMark", &TZOLVMediaGridDataColumnMark::Create, true, true);
        ds->EndUpdate();
        return table;
    }
    // A load as the data controller does it.
    void Load(TZOLVMediaGridTable* table, const std::vector<TTrack>& tracks) {
        TZOLVMediaGridTableDataSource* ds = table->DataSource();
        ds->BeginUpdate();
        ds->ClearRows();
        for (const TTrack& t : tracks) {
            TZOLVMediaGridTableDataTableRow* row = ds->AddRow();
            row->FileName = t.file;
            row->ID = t.id;
            TZOLVMediaGridDataColumns& c = ds->Columns;
            // A value comes from the pool of the column it is stored under, so the index into
            // Values and the one given to GetItem must match.
            row->Values[0] = c.GetItem(0)->Values->FindOrAddText(t.artist);
            row->Values[1] = c.GetItem(1)->Values->FindOrAddText(t.title);
            row->Values[2] = c.GetItem(2)->Values->FindOrAddText(t.album);
            row->Values[3] = c.GetItem(3)->Values->FindOrAddInteger(t.size);
            row->Values[4] = c.GetItem(4)->Values->FindOrAddInteger(t.duration);
            row->Values[5] = c.GetItem(5)->Values->FindOrAddInteger(t.mark);
        }
        ds->EndUpdate();
        Pump();
    }
    // Lists files in the order of the grid's rows, not the order they were loaded in, which lets a
    // test compare sorting or filtering.
    static std::vector<std::u16string> Files(TZOLVMediaGridTable* table) {
        std::vector<std::u16string> out;
        for (Integer i = 0; i < table->GetCount(); ++i)
            out.push_back(table->Row(i)->DataRow->FileName);
        return out;
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    // Declared last, so it would be destroyed before the clock and back end members.
    std::unique_ptr<TVUXForm> form_;
};

} // namespace gridtest
