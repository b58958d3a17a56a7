// The template readers over tests/data/every.rc as the build compiled it into this program: what
// the script says comes back, and no cut, shifted or hostile template is read past its end.

#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/rc/tests/data/every.h"

namespace {

// Resources compiled into this program are fetched with Resource() and passed to the readers, and
// each field that comes back is compared with a value written out here by hand. Ord() and Text()
// build the two forms a name can take, so expectations compare as whole values. The writer is
// tested by a round trip through the reader. The refusal tests copy templates into Exact blocks,
// or build small templates by hand, and expect false. Each test fetches its own data, so none
// depends on another having run first.
constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_TABSTOP = 0x10000,
                        WS_GROUP = 0x20000, WS_BORDER = 0x800000, WS_VSCROLL = 0x200000,
                        WS_POPUP = 0x80000000, WS_CAPTION = 0xC00000, WS_SYSMENU = 0x80000, DS_SETFONT = 0x40,
                        DS_MODALFRAME = 0x80;
// Each control expected below carries these two bits, 0x50000000 together, so the table spells out
// just what a control adds. The drop-down list, for example, is CV | 3 | WS_VSCROLL | WS_TABSTOP,
// that is 0x50210003.
constexpr std::uint32_t CV = WS_CHILD | WS_VISIBLE;

// The check is EXPECT, not ASSERT, because a fatal assertion can't be used in a function that
// returns a value. A missing resource is therefore recorded as a failure with its id and type, and
// the caller still goes on with whatever `d` holds.
rtl::ResourceData Resource(int id, int type) {
    rtl::ResourceData d;
    EXPECT_TRUE(rtl::FindResourceData(HInstance(), rtl::ResourceId(id), rtl::ResourceId(type), d))
        << "resource " << id << " of type " << type;
    return d;
}

// Sets both the flag and the value, and leaves the text at its default. A reader result equals
// this only if it kept the name as a number and did not turn it into text.
rc::NameOrOrdinal Ord(std::uint16_t v) {
    rc::NameOrOrdinal n;
    n.isOrdinal = true;
    n.ordinal = v;
    return n;
}
// Leaves the ordinal flag at its default, so Text(u"1") and Ord(1) are different expectations.
// Text(u"") stands for a control that has no text.
rc::NameOrOrdinal Text(const char16_t* s) {
    rc::NameOrOrdinal n;
    n.text = s;
    return n;
}

// `size` bytes on the heap at an address aligned to 16 plus `shift`, nothing around them that
// may be read: a read past the end is an AddressSanitizer report.
class Exact {
public:
    // The copy ends exactly where the block ends: 40 bytes with a shift of 1 allocate 41 and start
    // at offset 1. An empty copy still allocates one byte, so there is an address to pass, and
    // memcpy is skipped because it must not be given a null source even for zero bytes.
    Exact(const void* data, std::size_t size, std::size_t shift = 0)
        : block_(new std::uint8_t[size + shift ? size + shift : 1]), p_(block_.get() + shift) {
        if (size) std::memcpy(p_, data, size);
    }
    const void* data() const { return p_; }

private:
    // Must stay declared before p_: members are initialised in declaration order, and p_ is
    // computed from block_.get().
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint8_t* p_;
};

} // namespace

// Checks the header first, then each control against a table in script order. The reader's reason
// goes into `why`, so a refusal prints its cause and not just "false".
TEST(DialogTemplateReader, ExtendedTemplateGivesBackTheScriptsControls) {
    const rtl::ResourceData d = Resource(IDD_LINK, 5);
    rc::DialogTemplate t;
    std::string why;
    ASSERT_TRUE(rc::ReadDialogTemplate(d.data, d.size, t, &why)) << why;
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.helpId, 5u);
    EXPECT_EQ(t.style, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(t.exStyle, 0x10000u);
    EXPECT_EQ((std::array<int, 4>{t.x, t.y, t.cx, t.cy}), (std::array<int, 4>{0, 0, 320, 200}));
    EXPECT_EQ(t.title, u"关联歌词");
    EXPECT_EQ(t.menu, Ord(IDM_CONTEXT));
    EXPECT_TRUE(t.windowClass.Empty());
    // Fatal, because the font fields that follow have a meaning only when the template has a font.
    ASSERT_TRUE(t.hasFont);
    EXPECT_EQ(t.font.pointSize, 9);
    EXPECT_EQ(t.font.weight, 400);
    EXPECT_EQ(t.font.italic, 0);
    EXPECT_EQ(t.font.charset, 1);
    EXPECT_EQ(t.font.typeface, u"MS Shell Dlg");

    // One expected control. Both the class and the text are NameOrOrdinal: a class can be a
    // predefined number or a name, and an icon or bitmap control refers to its picture by either.
    struct Want {
        rc::NameOrOrdinal cls;
        std::uint32_t id, style, exStyle, helpId;
        std::array<int, 4> rect;
        rc::NameOrOrdinal text;
    };
    // The order is the order of the statements in the script, since items are matched by index. A
    // control without an id of its own has 0xFFFFFFFF here, as extended templates hold 32-bit ids.
    // A class the script gives by name stays text: Text(u"BUTTON") is not folded into
    // Ord(rc::kButtonClass), so the two forms must not be swapped here.
    const Want want[] = {
        {Ord(rc::kStaticClass), 0xFFFFFFFF, CV | WS_GROUP, 0, 0, {5, 7, 40, 8}, Text(u"歌曲路径：")},
        {Ord(rc::kEditClass),
         IDC_SONG_PATH,
         CV | WS_BORDER | WS_TABSTOP | 0x80 | 0x800,
         0,
         0,
         {48, 5, 200, 12},
         Text(u"")},
        {Ord(rc::kButtonClass), IDC_LINK, CV | WS_TABSTOP | 3, 0, 0, {5, 22, 40, 10}, Text(u"关联 -->")},
        // A given style starts from the statement's base: RTEXT loses WS_GROUP.
        {Ord(rc::kStaticClass), 0xFFFFFFFF, CV | 2 | 0x80, 0, 0, {5, 34, 40, 8}, Text(u"right")},
        {Ord(rc::kStaticClass), IDC_FIRST, CV | 1, 0, 0, {5, 44, 40, 8}, Text(u"centre")},
        {Ord(rc::kEditClass),
         IDC_LYRIC_PATH,
         CV | WS_BORDER | WS_TABSTOP,
         0,
         0,
         {48, 20, 200, 12},
         Text(u"")},
        {Ord(rc::kButtonClass), IDC_BROWSE, CV | WS_TABSTOP, 0, 0, {252, 20, 60, 14}, Text(u"浏览 . . .")},
        {Ord(rc::kButtonClass), 1, CV | WS_GROUP | 1, 0, 0, {200, 180, 50, 14}, Text(u"OK")},
        {Ord(rc::kButtonClass), 2, CV | WS_TABSTOP, 0, 0, {260, 180, 50, 14}, Text(u"取消")},
        {Ord(rc::kButtonClass), IDC_OPTIONS, CV | 7, 0, 0, {5, 60, 310, 60}, Text(u"搜索选项")},
        {Ord(rc::kComboBoxClass),
         IDC_MODE,
         CV | 3 | WS_VSCROLL | WS_TABSTOP,
         0,
         0,
         {10, 72, 100, 60},
         Text(u"")},
        {Ord(rc::kButtonClass), IDC_FIRST + 1, CV | WS_TABSTOP | 2, 0, 0, {120, 72, 50, 10}, Text(u"check")},
        {Ord(rc::kButtonClass), IDC_FIRST + 2, CV | WS_GROUP | 4, 0, 0, {120, 84, 50, 10}, Text(u"radio")},
        {Ord(rc::kButtonClass),
         IDC_FIRST + 3,
         CV | WS_TABSTOP | 9,
         0,
         0,
         {120, 96, 50, 10},
         Text(u"auto radio")},
        {Ord(rc::kEditClass),
         IDC_RATE,
         CV | WS_BORDER | WS_TABSTOP | 0x2000,
         0,
         0,
         {180, 72, 30, 12},
         Text(u"")},
        {Text(u"MSCTLS_UPDOWN32"), IDC_SPIN, CV | 0x36, 0x200, 77, {210, 72, 10, 14}, Text(u"")},
        {Text(u"SYSLISTVIEW32"),
         IDC_RESULTS,
         CV | 0x20D | WS_BORDER | WS_TABSTOP,
         0,
         0,
         {5, 125, 310, 50},
         Text(u"List")},
        {Ord(rc::kListBoxClass),
         IDC_FIRST + 4,
         CV | 1 | WS_BORDER | 2 | WS_VSCROLL,
         0,
         0,
         {230, 72, 80, 40},
         Text(u"")},
        {Ord(rc::kScrollBarClass), IDC_FIRST + 5, CV, 0, 0, {10, 100, 100, 8}, Text(u"")},
        // An icon control takes the icon's size.
        {Ord(rc::kStaticClass), IDC_FIRST + 6, CV | 3, 0, 0, {5, 180, 0, 0}, Ord(IDI_TWO)},
        {Ord(rc::kStaticClass), IDC_FIRST + 7, CV | 3 | 0x100, 0, 0, {30, 180, 0, 0}, Text(u"APPICON")},
        {Text(u"BUTTON"), IDC_FIRST + 8, CV | 3 | WS_TABSTOP, 0, 0, {60, 180, 40, 10}, Text(u"Auto")},
        {Text(u"STATIC"), IDC_FIRST + 9, CV | 0xE, 0, 0, {100, 180, 20, 20}, Ord(IDB_GREY16)},
        {Ord(rc::kStaticClass), IDC_FIRST + 10, CV | 0x10, 0, 0, {5, 176, 310, 1}, Text(u"")},
    };
    // Fatal, because the loop runs to the number of items read and indexes `want` with it; one
    // item too many would read past the table.
    ASSERT_EQ(t.items.size(), std::size(want));
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const rc::DialogItem& it = t.items[i];
        EXPECT_EQ(it.windowClass, want[i].cls);
        EXPECT_EQ(it.id, want[i].id);
        EXPECT_EQ(it.style, want[i].style);
        EXPECT_EQ(it.exStyle, want[i].exStyle);
        EXPECT_EQ(it.helpId, want[i].helpId);
        EXPECT_EQ((std::array<int, 4>{it.x, it.y, it.cx, it.cy}), want[i].rect);
        EXPECT_EQ(it.title, want[i].text);
        // No control in this script has creation data, so leftover bytes here would mean the
        // reader took an item's extra-data count from the wrong offset.
        EXPECT_TRUE(it.creationData.empty());
    }
}

// The older layout has narrower fields, most visibly the 16-bit id: the static that would read
// 0xFFFFFFFF in an extended template reads 0xFFFF here, without being widened.
TEST(DialogTemplateReader, StandardTemplateAndEmptyExtendedOne) {
    const rtl::ResourceData d = Resource(IDD_PLAIN, 5);
    rc::DialogTemplate t;
    ASSERT_TRUE(rc::ReadDialogTemplate(d.data, d.size, t));
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ((std::array<int, 4>{t.x, t.y, t.cx, t.cy}), (std::array<int, 4>{10, 20, 180, 60}));
    EXPECT_EQ(t.title, u"Plain");
    EXPECT_EQ(t.font.pointSize, 8);
    EXPECT_EQ(t.font.typeface, u"MS Shell Dlg");
    ASSERT_EQ(t.items.size(), 4u);
    EXPECT_EQ(t.items[0].id, 0xFFFFu); // a 16-bit IDC_STATIC
    EXPECT_EQ(t.items[0].title, Text(u"Name:"));
    EXPECT_EQ(t.items[2].windowClass, Text(u"BUTTON"));
    EXPECT_EQ(t.items[2].exStyle, 0x20000u);
    EXPECT_EQ(t.items[2].style, CV | 3);
    EXPECT_EQ(t.items[3].id, 1u);
    EXPECT_EQ((std::array<int, 4>{t.items[3].x, t.items[3].y, t.items[3].cx, t.items[3].cy}),
              (std::array<int, 4>{120, 40, 50, 14}));

    const rtl::ResourceData page = Resource(IDD_PAGE, 5);
    // Reads into the same `t` on purpose. It still holds four items and extended == false from the
    // plain dialog, so the checks below also prove that the reader replaces old contents and does
    // not append to them.
    ASSERT_TRUE(rc::ReadDialogTemplate(page.data, page.size, t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.style, DS_SETFONT | WS_CHILD);
    EXPECT_EQ(t.windowClass, Text(u"PAGECLASS"));
    EXPECT_EQ(t.font.charset, 1);
    EXPECT_TRUE(t.items.empty());
}

// Reads each dialog, adds two awkward items, writes it and reads the result. The writer produces
// the extended form whatever came in, so IDD_PLAIN goes in as a standard template and comes back
// extended with the same values.
TEST(DialogTemplateWriter, WritesWhatTheReaderReadsBack) {
    for (int id : {IDD_LINK, IDD_PLAIN, IDD_PAGE}) {
        SCOPED_TRACE(id);
        const rtl::ResourceData d = Resource(id, 5);
        rc::DialogTemplate t;
        ASSERT_TRUE(rc::ReadDialogTemplate(d.data, d.size, t));
        t.items.emplace_back();
        t.items.back().windowClass = Text(u"X");
        t.items.back().creationData = {1, 2, 3}; // odd, so the next item needs padding
        // This item starts right after the three bytes of creation data. Without padding the
        // reader would look for it at the next boundary and take its fields from the wrong place.
        // It also has an ordinal title and no class, which the item before it does not cover.
        t.items.emplace_back();
        t.items.back().title = Ord(7);
        const std::vector<std::uint32_t> w = rc::WriteDialogTemplate(t);
        rc::DialogTemplate back;
        std::string why;
        // The writer returns 32-bit words, which gives the buffer the DWORD alignment the reader
        // insists on. The reader counts bytes, hence the size times 4.
        ASSERT_TRUE(rc::ReadDialogTemplate(w.data(), w.size() * 4, back, &why)) << why;
        EXPECT_TRUE(back.extended);
        EXPECT_EQ(back.style, t.style);
        EXPECT_EQ(back.exStyle, t.exStyle);
        EXPECT_EQ(back.helpId, t.helpId);
        EXPECT_EQ((std::array<int, 4>{back.x, back.y, back.cx, back.cy}),
                  (std::array<int, 4>{t.x, t.y, t.cx, t.cy}));
        EXPECT_EQ(back.menu, t.menu);
        EXPECT_EQ(back.windowClass, t.windowClass);
        EXPECT_EQ(back.title, t.title);
        EXPECT_EQ(back.font.typeface, t.font.typeface);
        EXPECT_EQ(back.font.pointSize, t.font.pointSize);
        EXPECT_EQ(back.font.charset, t.font.charset);
        // Fatal, since the loop uses one index for both lists. The count includes the two items
        // added above.
        ASSERT_EQ(back.items.size(), t.items.size());
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            const rc::DialogItem &a = back.items[i], &b = t.items[i];
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.style, b.style);
            EXPECT_EQ(a.exStyle, b.exStyle);
            EXPECT_EQ((std::array<int, 4>{a.x, a.y, a.cx, a.cy}), (std::array<int, 4>{b.x, b.y, b.cx, b.cy}));
            EXPECT_EQ(a.windowClass, b.windowClass);
            EXPECT_EQ(a.title, b.title);
            EXPECT_EQ(a.creationData, b.creationData);
        }
    }
}

// The first menu has the standard layout and the second the extended one; both go through the same
// reader into the same tree of items, and `extended` tells them apart afterwards.
TEST(MenuTemplateReader, StandardAndExtendedTrees) {
    const rtl::ResourceData d = Resource(IDM_CONTEXT, 4);
    rc::MenuTemplate m;
    std::string why;
    ASSERT_TRUE(rc::ReadMenuTemplate(d.data, d.size, m, &why)) << why;
    EXPECT_FALSE(m.extended);
    ASSERT_EQ(m.items.size(), 2u);
    const rc::MenuItem& ctx = m.items[0];
    EXPECT_TRUE(ctx.popup);
    EXPECT_EQ(ctx.text, u"Context");
    // Compared for equality, not tested for a bit, so a stray end mark or any other flag left in
    // by the reader would fail here.
    EXPECT_EQ(ctx.flags, rc::kMenuPopup);
    ASSERT_EQ(ctx.items.size(), 5u);
    EXPECT_EQ(ctx.items[0].text, u"&Open\tCtrl+O");
    // The script's ids are plain int macros; the cast keeps both sides unsigned and so avoids a
    // signed/unsigned comparison.
    EXPECT_EQ(ctx.items[0].id, std::uint32_t(ID_OPEN));
    EXPECT_TRUE(ctx.items[1].IsSeparator());
    EXPECT_EQ(ctx.items[2].flags, 0x0008); // checked
    EXPECT_EQ(ctx.items[3].flags, 0x0021); // grayed, bar break
    EXPECT_FALSE(ctx.items[3].IsSeparator());
    const rc::MenuItem& more = ctx.items[4];
    EXPECT_TRUE(more.popup);
    EXPECT_EQ(more.flags, rc::kMenuPopup | 0x0002); // inactive; the end mark is not a flag
    ASSERT_EQ(more.items.size(), 1u);
    EXPECT_EQ(more.items[0].text, u"E&xit\bright");
    EXPECT_EQ(more.items[0].flags, 0x4040);
    EXPECT_EQ(more.items[0].id, std::uint32_t(ID_EXIT));
    EXPECT_FALSE(m.items[1].popup);
    // 40000 is 0x9C40, above the signed 16-bit range. If the reader widened the stored WORD as
    // signed, this would come back as 0xFFFF9C40.
    EXPECT_EQ(m.items[1].id, 40000u);

    const rtl::ResourceData e = Resource(IDM_EDITOR, 4);
    // Reuses `m`, so the tree of the first menu must be gone: the count of two top-level items
    // would not hold if the reader appended.
    ASSERT_TRUE(rc::ReadMenuTemplate(e.data, e.size, m, &why)) << why;
    EXPECT_TRUE(m.extended);
    ASSERT_EQ(m.items.size(), 2u);
    const rc::MenuItem& edit = m.items[0];
    EXPECT_TRUE(edit.popup);
    EXPECT_EQ(edit.text, u"LrcEdit");
    EXPECT_EQ(edit.helpId, 5u);
    ASSERT_EQ(edit.items.size(), 4u);
    EXPECT_EQ(edit.items[0].text, u"撤销");
    EXPECT_EQ(edit.items[0].id, std::uint32_t(ID_UNDO));
    EXPECT_TRUE(edit.items[1].IsSeparator());
    EXPECT_EQ(edit.items[2].type, 0x200u); // radio check
    EXPECT_EQ(edit.items[2].state, 0x8u);
    EXPECT_EQ(edit.items[2].id, std::uint32_t(ID_LINE_MODE));
    const rc::MenuItem& tools = edit.items[3];
    EXPECT_TRUE(tools.popup);
    // In the extended layout a pop-up can have an id and a state of its own, next to its children,
    // so these are checked on the pop-up itself.
    EXPECT_EQ(tools.id, 1u);
    EXPECT_EQ(tools.state, 3u);
    ASSERT_EQ(tools.items.size(), 1u);
    EXPECT_EQ(tools.items[0].state, 0x1000u);
    EXPECT_EQ(m.items[1].text, u"Last");
    EXPECT_EQ(m.items[1].id, std::uint32_t(ID_UNDO + 1));
}

TEST(ResourceLayoutReaders, AcceleratorsToolbarStringsAndGroups) {
    const rtl::ResourceData a = Resource(IDR_ACCEL, 9);
    std::vector<rc::AcceleratorEntry> accel;
    ASSERT_TRUE(rc::ReadAcceleratorTable(a.data, a.size, accel));
    ASSERT_EQ(accel.size(), 7u);
    EXPECT_EQ((std::array<int, 3>{accel[0].flags, accel[0].key, accel[0].id}),
              (std::array<int, 3>{0x0D, 0x78, 100}));
    EXPECT_EQ((std::array<int, 3>{accel[1].flags, accel[1].key, accel[1].id}),
              (std::array<int, 3>{0x11, 'M', 101}));
    EXPECT_EQ((std::array<int, 3>{accel[3].flags, accel[3].key, accel[3].id}),
              (std::array<int, 3>{0, 'a', 103}));
    EXPECT_EQ((std::array<int, 3>{accel[4].flags, accel[4].key, accel[4].id}),
              (std::array<int, 3>{0x09, 'C', 104}));
    // This is the table's last entry. In the platform's layout the last entry carries an end mark
    // among its flags; the reader gives back 0x02 alone, without the mark.
    EXPECT_EQ((std::array<int, 3>{accel[6].flags, accel[6].key, accel[6].id}),
              (std::array<int, 3>{0x02, 'b', 106}));

    const rtl::ResourceData tb = Resource(IDR_TOOLBAR, 241);
    rc::ToolbarTemplate toolbar;
    ASSERT_TRUE(rc::ReadToolbarTemplate(tb.data, tb.size, toolbar));
    EXPECT_EQ(toolbar.width, 16);
    EXPECT_EQ(toolbar.height, 15);
    // The 0 in the middle is a separator. It keeps its place in the list, so positions still match
    // the script.
    EXPECT_EQ(toolbar.ids, (std::vector<std::uint16_t>{ID_OPEN, 0, ID_EXIT}));

    struct {
        int id;
        const char16_t* text;
    } strings[] = {{IDS_TITLE, u"Karaline"},
                   {IDS_QUOTED, u"Tab\there \"quoted\" \\ end"},
                   {IDS_QUOTED + 1, u"joined text"},
                   {1, u"First"},
                   {0, u""},
                   {IDS_WIDE, u"中文 𝄞"}};
    for (const auto& s : strings) {
        // String tables are stored in blocks of 16: the block's resource id is id / 16 + 1 and the
        // slot is id % 16. String 1 is slot 1 of block 1, and string 17 would be slot 1 of block
        // 2. Id 0 isn't a string of the script, but its slot is in block 1 beside string 1, so
        // reading it succeeds and gives an empty text.
        const rtl::ResourceData b = Resource(s.id / 16 + 1, 6);
        const char16_t* text = nullptr;
        std::size_t length = 0;
        ASSERT_TRUE(rc::ReadBlockString(b.data, b.size, unsigned(s.id % 16), &text, &length));
        // Strings in a block are counted, not zero-terminated, so the text must be built with its
        // length. The length is in UTF-16 units: the clef in IDS_WIDE takes two, which makes that
        // string five units long.
        EXPECT_EQ(std::u16string(text, length), s.text);
    }

    const rtl::ResourceData g = Resource(IDI_TWO, 14);
    std::vector<rc::GroupEntry> group;
    ASSERT_TRUE(rc::ReadGroupDirectory(g.data, g.size, true, group));
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ((std::array<int, 4>{group[0].width, group[0].height, group[0].bitCount, group[0].id}),
              (std::array<int, 4>{16, 16, 32, 1}));
    EXPECT_EQ((std::array<int, 4>{group[1].width, group[1].height, group[1].bitCount, group[1].id}),
              (std::array<int, 4>{32, 32, 32, 2}));
    // Icon and cursor groups share a reader, and the flag says which kind is wanted. A directory
    // of the other kind must be refused, not read with its fields misplaced.
    EXPECT_FALSE(rc::ReadGroupDirectory(g.data, g.size, false, group));
    const rtl::ResourceData c = Resource(IDC_SEEK, 12);
    ASSERT_TRUE(rc::ReadGroupDirectory(c.data, c.size, false, group));
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ((std::array<int, 3>{group[1].width, group[1].height, group[1].id}),
              (std::array<int, 3>{32, 64, 2}));
    rtl::ResourceData image;
    // The id in a group entry is the resource name of its image: entry 1 says 2, so cursor image 2
    // is looked up, and the byte count the directory promises must be the size that image really
    // has.
    ASSERT_TRUE(rtl::FindResourceData(HInstance(), rtl::ResourceId(2), RT_CURSOR, image));
    EXPECT_EQ(group[1].bytes, image.size);
}

// Every prefix of every template is refused, read from an exact heap copy; so are templates that
// do not start on their boundary.
TEST(ResourceLayoutReaders, EveryCutAndShiftedTemplateIsRefused) {
    struct Layout {
        int id, type;
    } layouts[] = {{IDD_LINK, 5},  {IDD_PAGE, 5},      {IDD_PLAIN, 5}, {IDM_CONTEXT, 4}, {IDM_EDITOR, 4},
                   {IDR_ACCEL, 9}, {IDR_TOOLBAR, 241}, {IDI_TWO, 14},  {IDC_SEEK, 12}};
    // Picks the reader by resource type and returns just its verdict, with fresh outputs for each
    // call. Types 14 and 12 both take the default branch, where the comparison with 14 selects
    // icon or cursor. A new layout in the list needs a case here, or it would go to the group
    // reader.
    auto read = [](int type, const void* p, std::size_t n) {
        rc::DialogTemplate d;
        rc::MenuTemplate m;
        std::vector<rc::AcceleratorEntry> a;
        rc::ToolbarTemplate t;
        std::vector<rc::GroupEntry> g;
        switch (type) {
        case 5:
            return rc::ReadDialogTemplate(p, n, d);
        case 4:
            return rc::ReadMenuTemplate(p, n, m);
        case 9:
            return rc::ReadAcceleratorTable(p, n, a);
        case 241:
            return rc::ReadToolbarTemplate(p, n, t);
        default:
            return rc::ReadGroupDirectory(p, n, type == 14, g);
        }
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE("resource " + std::to_string(l.id) + " of type " + std::to_string(l.type));
        const rtl::ResourceData d = Resource(l.id, l.type);
        // The whole copy must be accepted first; otherwise a reader that refused everything would
        // pass the rest of the loop. The temporary Exact lives until the end of the full
        // expression, so its pointer is valid during the call.
        ASSERT_TRUE(read(l.type, Exact(d.data, d.size).data(), d.size));
        // Starts at zero bytes and stops one short of the full size. Refusing the longest cut
        // means the reader needs the resource's very last byte, so these templates may not end in
        // bytes the reader ignores.
        for (std::size_t n = 0; n < d.size; ++n) {
            const Exact cut(d.data, n);
            EXPECT_FALSE(read(l.type, cut.data(), n)) << "prefix of " << n << " bytes";
        }
        EXPECT_FALSE(read(l.type, Exact(d.data, d.size, 1).data(), d.size));
        // Dialogs and extended menus need a DWORD boundary; a standard menu a WORD one.
        if (l.type == 5 || l.id == IDM_EDITOR) {
            // Chosen by id for the menu, because IDM_CONTEXT has the same type 4 but the standard
            // layout, which may start on any even address.
            EXPECT_FALSE(read(l.type, Exact(d.data, d.size, 2).data(), d.size));
        }
    }
}

TEST(ResourceLayoutReaders, HostileTemplatesAreRefused) {
    // A standard menu of pop-ups nested one in another, deeper than the readers go.
    std::vector<std::uint16_t> deep{0, 0};
    // Each round adds flags, the text "p" and its terminator; a standard pop-up has no id. Each
    // pop-up is also marked as the last of its level, so the one item after the loop closes all
    // the levels. The template is complete and well formed except for its depth, so that alone can
    // cause the refusal.
    for (int i = 0; i < rc::kMaxMenuDepth + 2; ++i) {
        deep.push_back(rc::kMenuPopup | rc::kMenuEnd);
        deep.push_back(u'p');
        deep.push_back(0);
    }
    deep.push_back(rc::kMenuEnd);
    deep.push_back(1);
    deep.push_back(0);
    rc::MenuTemplate m;
    std::string why;
    EXPECT_FALSE(rc::ReadMenuTemplate(deep.data(), deep.size() * 2, m, &why));
    EXPECT_NE(why.find("nested deeper"), std::string::npos) << why;

    // A dialog that counts more items than it holds, and one whose title has no end.
    alignas(4) std::uint8_t dialog[24] = {0, 0, 0, 0x80, 0, 0, 0, 0, 3, 0};
    rc::DialogTemplate d;
    // The item count at offset 8 is 3, but the fixed fields and the empty menu, class and title
    // use up all 24 bytes, so the first item would start at the end of the buffer. The array is
    // aligned to 4 so that the refusal can't come from its address.
    EXPECT_FALSE(rc::ReadDialogTemplate(dialog, sizeof dialog, d, &why));
    alignas(4) std::uint8_t title[24] = {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0,   0,
                                         0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 'A', 0};
    // This one counts no items. Its title starts at offset 22 with 'A', which is also the last
    // unit in the buffer, so looking for the terminator must stop there.
    EXPECT_FALSE(rc::ReadDialogTemplate(title, sizeof title, d, &why));
    EXPECT_NE(why.find("text without its end"), std::string::npos) << why;

    // Unknown versions, and a string index outside the block.
    const std::uint16_t menuV2[] = {2, 0, 0, 0};
    EXPECT_FALSE(rc::ReadMenuTemplate(menuV2, sizeof menuV2, m));
    const std::uint16_t block[16] = {};
    const char16_t* text = nullptr;
    std::size_t length = 0;
    // Sixteen zero lengths make a whole block of empty strings in 32 bytes. Slot 15 is the WORD at
    // offset 30, the last one, and must succeed with length 0; slot 16 would begin at offset 32,
    // past the end.
    EXPECT_TRUE(rc::ReadBlockString(block, sizeof block, 15, &text, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(rc::ReadBlockString(block, sizeof block, 16, &text, &length));
}
