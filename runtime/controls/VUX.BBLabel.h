#pragma once
// A panel showing text with bracket-tag markup: bold, italic, underline and strike-out runs,
// coloured runs and links (tagged, or bare URLs found in the text). The markup is parsed into
// formatted parts in one pass; the layout breaks them at word delimiters into placed items. The
// text scrolls vertically with a skinned scroll bar and the wheel; a left click opens a link.
//
// Main thread only.

#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ScrollBar.h"
#include "runtime/controls/VUX.Styles.h"

#include "platform/vcl/FontStyles.h"

#include <memory>
#include <utility>
#include <vector>

enum TVUXBBCode { bbcBold, bbcItalic, bbcUnderline, bbcStrikeOut, bbcColor, bbcURL };

// How the label opens a link that passed its checks; null is the shell (tests put their own here).
inline void (*acBBLabelOpenURL)(const UnicodeString& url) = nullptr;

// The open tags, the most recent last: each with its parameter.
class TVUXBBCodeStack {
public:
    void Push(TVUXBBCode code, const UnicodeString& param) { entries_.emplace_back(param, code); }
    // Removes the most recent entry of the code; nothing when none is open.
    void Pop(TVUXBBCode code);
    bool Contains(TVUXBBCode code) const;
    // The parameter of the most recent entry of the code; false when none is open.
    bool Find(TVUXBBCode code, UnicodeString& param) const;
    Integer Count() const { return Integer(entries_.size()); }

private:
    std::vector<std::pair<UnicodeString, TVUXBBCode>> entries_;
};

class TVUXFormatedText;

class TVUXFormatedTextPart : public TObject {
    ZOLV_CLASS(TVUXFormatedTextPart, TObject)
public:
    explicit TVUXFormatedTextPart(TVUXFormatedText* owner) : Owner(owner) {}

    TColor Color = clDefault;
    bool LineBreak = false;
    TFontStyles Style;
    UnicodeString Url;
    TVUXFormatedText* Owner;
    Integer Length = 0;
    // Offset in the owner's text.
    Integer Start = 0;
    // Offsets in the owner's text where the run may break: its delimiters and its end.
    std::vector<Integer> Delimiters;

    void AddDelimeters(const std::vector<Integer>& list) { Delimiters = list; }
    void AssignParamsToCanvas(TCanvas* canvas);
    UnicodeString GetText() const;
};

class TVUXFormatedTextViewInfoItem : public TObject {
    ZOLV_CLASS(TVUXFormatedTextViewInfoItem, TObject)
public:
    // Both -1: the whole part; else the range of the owner's text.
    Integer StartOffset = -1;
    Integer EndOffset = -1;
    TVUXFormatedTextPart* Part = nullptr;
    TRect Bounds;

    void Draw(TCanvas* canvas);
    UnicodeString GetText() const;
};

class TVUXFormatedTextViewInfo : public TVUXObjectList {
    ZOLV_CLASS(TVUXFormatedTextViewInfo, TVUXObjectList)
public:
    TVUXFormatedTextViewInfoItem* GetItem(Integer index) const {
        return Items<TVUXFormatedTextViewInfoItem>(index);
    }
    void Draw(TCanvas* canvas, TFont* font);
    bool HitTest(const TPoint& p, TVUXFormatedTextViewInfoItem*& item) const;
    // From the top of the first item to the bottom of the last (left and right are the caller's).
    TRect GetTextArea() const;
};

class TVUXFormatedTextPartList : public TVUXObjectList {
    ZOLV_CLASS(TVUXFormatedTextPartList, TVUXObjectList)
public:
    TVUXFormatedTextPart* GetItem(Integer index) const { return Items<TVUXFormatedTextPart>(index); }
};

class TVUXFormatedText : public TObject {
    ZOLV_CLASS(TVUXFormatedText, TObject)
public:
    TVUXFormatedText(TFont* font, TVUXStyleLabel* styleLabel);
    ~TVUXFormatedText() override;

    TRect Rect;
    bool Enabled = true;
    TFont* Font;
    TVUXStyleLabel* StyleLabel;
    TNotifyEvent OnChanged;

    const UnicodeString& Text() const { return text_; }
    // "\n" (backslash, n) becomes a line end.
    void SetText(const UnicodeString& text);
    virtual void CalculateViewInfo(const TRect& rect, bool force);
    void Paint(TCanvas* canvas);
    TRect GetTextArea() const;
    TVUXFormatedTextViewInfo* ViewInfo() const { return viewInfo_.get(); }
    TVUXFormatedTextPartList* Parts() const { return parts_.get(); }

protected:
    virtual void Changed();
    virtual void TextChanged();

private:
    void PlacePart(TCanvas* canvas, TVUXFormatedTextPart* part, TPoint& pen);

    UnicodeString text_;
    std::unique_ptr<TVUXFormatedTextViewInfo> viewInfo_;
    std::unique_ptr<TVUXFormatedTextPartList> parts_;
};

// The one-pass parser of the markup into parts.
class TVUXBBLabelCalculator {
public:
    explicit TVUXBBLabelCalculator(TVUXFormatedText* owner) : owner_(owner) {}
    void Calculate(const UnicodeString& text, TVUXFormatedTextPartList* parts);

private:
    void Advance() {
        if (cursor_ < end_) ++cursor_;
    }
    void Flush(Integer start, Integer end, bool lineBreak);
    void ParseTag();
    bool UrlStartsAt(Integer at) const;
    void TakeUrl();

    TVUXFormatedText* owner_;
    const UnicodeString* text_ = nullptr;
    TVUXFormatedTextPartList* parts_ = nullptr;
    Integer cursor_ = 0;
    Integer end_ = 0;
    Integer runStart_ = 0;
    TVUXBBCodeStack stack_;
    std::vector<Integer> delimiters_;
};

class TVUXBBLabel : public TVUXPanel {
    ZOLV_CLASS(TVUXBBLabel, TVUXPanel)
public:
    explicit TVUXBBLabel(TComponent* owner);
    ~TVUXBBLabel() override;

    void SetText(const UnicodeString& text);
    UnicodeString GetText() const { return text_->Text(); }
    void Refresh(bool force);
    using TVUXPanel::Refresh;
    // The link at a point of the layout, or "".
    UnicodeString GetHyperLink(Integer x, Integer y) const;
    TRect GetVisibleTextArea();
    TPoint ContentOffset() const { return contentOffset_; }
    void SetContentOffset(const TPoint& p);
    void PlaceScrollBar();
    void UpdateScrollBar();

    TVUXFormatedText* FormatedText() const { return text_.get(); }
    TVUXScrollBar* ScrollBar() const { return scrollBar_; }
    TVUXStyleLabel* StyleLabel() const { return styleLabel_.get(); }
    void SetStyleLabel(TVUXStyleLabel* value) { styleLabel_->Assign(value); }
    TVUXStyleScrollBar* GetStyleScrollBar() const { return scrollBar_->Style(); }
    void SetStyleScrollBar(TVUXStyleScrollBar* value) { scrollBar_->SetStyle(value); }

    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    void SkinDataChanged() override;
    TCursor GetCursor(const TPoint& p) override;
    void Dispatch(TMessage& message) override;

    // Opens a link the way a click does: web and mail links only, never through a shell.
    static bool OpenLink(const UnicodeString& url);

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;
    void DoScroll(TObject* sender, TScrollCode code, Integer& position);
    void DoChanged(TObject* sender);

private:
    TPoint contentOffset_;
    std::unique_ptr<TVUXStyleLabel> styleLabel_;
    std::unique_ptr<TVUXFormatedText> text_;
    TVUXScrollBar* scrollBar_ = nullptr; // a child: freed by the destructor before the base's
    Integer updatingScrollBar_ = 0;
};
