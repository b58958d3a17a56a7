/*
 * Exercises TCollection and TOwnedCollection through a shared text log. The test item and
 * collection classes append a line from a destructor or from the Update and Notify overrides, and
 * the first test compares the complete sequence, so the order of events matters as much as their
 * content. The second test uses plain TCollection objects to check positions, copying and the
 * class check made when an item joins.
 */
#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

class TColumn : public TCollectionItem {
    ZOLV_CLASS(TColumn, TCollectionItem)
public:
    explicit TColumn(TCollection* c) : TCollectionItem(c) {}
    ~TColumn() override { g_log.push_back("~" + std::to_string(Width)); }
    Integer Width = 0;
    void SetWidth(Integer w) {
        Width = w;
        // Reports this one item, so a call outside a batch logs "update 20"; inside BeginUpdate it
        // is folded into a later "update all".
        Changed(false);
    }
    void Assign(TPersistent* source) override {
        if (auto* c = dynamic_cast<TColumn*>(source)) {
            Width = c->Width;
            return;
        }
        TCollectionItem::Assign(source);
    }
};

class TOther : public TCollectionItem {
    ZOLV_CLASS(TOther, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
};

class TColumns : public TOwnedCollection {
public:
    using TOwnedCollection::TOwnedCollection;

protected:
    void Update(TCollectionItem* item) override {
        g_log.push_back(item ? "update " + std::to_string(static_cast<TColumn*>(item)->Width) : "update all");
    }
    // Reads just ID(), which belongs to the base class: "extracting" arrives after ~TColumn has
    // run, when Width can no longer be read.
    void Notify(TCollectionItem* item, TCollectionNotification action) override {
        static const char* names[] = {"added", "extracting", "deleting"};
        g_log.push_back(std::string(names[action]) + " " + std::to_string(item->ID()));
    }
};

class TGrid : public TPersistent {
    ZOLV_CLASS(TGrid, TPersistent)
public:
    UnicodeString GetNamePath() const override { return u"Grid1"; }
};

} // namespace

ZOLV_CLASS_IMPL(TColumn)
ZOLV_CLASS_IMPL(TOther)
ZOLV_CLASS_IMPL(TGrid)

TEST(Collection, AddDeleteNotifyAndUpdate) {
    TGrid grid;
    g_log.clear();
    {
        TColumns cols(&grid, TColumn::ClassId());
        auto* a = static_cast<TColumn*>(cols.Add());
        auto* b = static_cast<TColumn*>(cols.Add());
        EXPECT_EQ(a->ID(), 0);
        EXPECT_EQ(b->ID(), 1);
        EXPECT_EQ(b->Index(), 1);
        b->SetWidth(20);
        cols.BeginUpdate();
        a->SetWidth(10); // batched
        cols.BeginUpdate();
        cols.EndUpdate();
        // Leaves the outer level, so the nested batch yields a single "update all"; the inner
        // EndUpdate logs nothing.
        cols.EndUpdate();
        cols.Delete(0);
        EXPECT_EQ(cols.Count(), 1);
        EXPECT_EQ(cols.FindItemID(1), b);
        EXPECT_EQ(cols.FindItemID(0), nullptr);
        EXPECT_THROW(cols.Items(1), EListError);
        // The index is 0 although the ID stays 1, because deleting the first item shifts positions
        // but not IDs.
        EXPECT_EQ(b->GetNamePath(), u"Grid1.TOwnedCollection[0]");
        // Separates the explicit calls from scope exit. Afterwards the log gains "~20" alone,
        // since the overrides of TColumns are out of reach once base destructors run.
        g_log.push_back("end");
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"added 0", "update all", "added 1", "update all", "update 20",
                                               "update all", "deleting 0", "~10", "extracting 0",
                                               "update all", "end", "~20"}));
}

TEST(Collection, ItemsMoveAssignAndRefuseOtherClasses) {
    TCollection cols(TColumn::ClassId());
    for (int w : {1, 2, 3})
        static_cast<TColumn*>(cols.Add())->Width = w;
    // Widths 1, 2, 3 become 2, 3, 1; the later insert at the front makes them 9, 2, 3, 1.
    cols.Items(0)->SetIndex(2);
    EXPECT_EQ(static_cast<TColumn*>(cols.Items(0))->Width, 2);
    EXPECT_EQ(static_cast<TColumn*>(cols.Items(2))->Width, 1);
    static_cast<TColumn*>(cols.Insert(0))->Width = 9;
    EXPECT_EQ(static_cast<TColumn*>(cols.Items(0))->Width, 9);

    TCollection copy(TColumn::ClassId());
    // This item must be replaced by Assign, or the count below would be 5.
    copy.Add();
    copy.Assign(&cols);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(static_cast<TColumn*>(copy.Items(3))->Width, 1);

    // An item of another class cannot join.
    EXPECT_THROW(rtl::New<TOther>(&cols), EListError);
    EXPECT_EQ(cols.Count(), 4);
    TCollection others(TOther::ClassId());
    EXPECT_THROW(cols.Items(0)->SetCollection(&others), EListError);
    // Moving an item between collections of its class.
    TCollection second(TColumn::ClassId());
    TCollectionItem* moved = cols.Items(0);
    moved->SetCollection(&second);
    EXPECT_EQ(cols.Count(), 3);
    EXPECT_EQ(second.Items(0), moved);
    TCollection abstractItems(TCollectionItem::ClassId());
    EXPECT_NO_THROW(abstractItems.Add());
    TCollection bad(TGrid::ClassId());
    EXPECT_THROW(bad.Add(), EInvalidOperation);
}
