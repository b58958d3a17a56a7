// The bridge between style fonts and the class library's TFont (apart from the style tests,
// whose drawing-layer names clash with the class library's graphics).

#include "runtime/controls/VUX.Styles.Persistent.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

#include <gtest/gtest.h>

namespace {
struct Chain {
    TVUXFont master;
    TVUXStylePersistent* Master(TObject*) { return &master; }
};
} // namespace

TEST(StyleFont, TakesAndGivesClassLibraryFonts) {
    TFont platformFont;
    platformFont.SetName(u"DejaVu Serif");
    platformFont.SetHeight(-17);
    platformFont.SetColor(clNavy);
    platformFont.SetStyle(TFontStyles{fsItalic});

    Chain chain;
    TVUXFont& master = chain.master;
    TVUXFont font(TVUXStylePersistentGetMasterEvent(&chain, &Chain::Master), nullptr);
    EXPECT_FALSE(font.IsNameStored());
    font.Assign(&platformFont); // all four values become local
    EXPECT_EQ(font.AssignedValues(), (TVUXFontAssignedValues{favColor, favName, favHeight, favStyle}));
    EXPECT_EQ(font.GetName(), u"DejaVu Serif");
    EXPECT_EQ(font.GetHeight(), -17);

    TFont out;
    out.SetCharset(2);
    font.SetAssignedValues({favColor});
    out.Assign(&font); // the resolved values over the platform's defaults
    EXPECT_EQ(out.Color(), clNavy);
    EXPECT_EQ(out.Name(), master.GetName());
    EXPECT_EQ(out.Height(), master.GetHeight());
    EXPECT_EQ(out.Charset(), TFont().Charset());

    // Other sources are ignored; other targets are the platform's assignment error.
    TVUXMargins margins;
    font.Assign(&margins);
    EXPECT_EQ(font.AssignedValues(), TVUXFontAssignedValues{favColor});
    TPen pen;
    EXPECT_THROW(pen.Assign(&font), EConvertError);
}
