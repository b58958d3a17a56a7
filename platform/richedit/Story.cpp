// The story: paragraphs and their runs, text replacement, formats by range, undo and redo, and
// the ranges that follow edits.

#include "platform/richedit/RichEditInternal.h"

namespace richedit {

namespace {

// The runs of [from, to) of a run list.
std::vector<Run> SubRuns(const std::vector<Run>& runs, LONG from, LONG to) {
    // Each output length is the overlap of a run with the range, so a range reaching past the runs
    // gives a shorter total. Runs {3, A}, {4, B} cut to [2, 5) give {1, A}, {2, B}.
    std::vector<Run> out;
    LONG pos = 0;
    for (const Run& r : runs) {
        LONG a = std::max(pos, from), b = std::min(pos + r.len, to);
        if (a < b) out.push_back({b - a, r.fmt});
        pos += r.len;
        if (pos >= to) break;
    }
    return out;
}

// Drops empty runs and joins neighbours that hold the same format reference, packing the list in
// place: w is the next slot to write and never passes i, so no unread run is overwritten.
void Coalesce(std::vector<Run>& runs) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].len <= 0) continue;
        if (w > 0 && runs[w - 1].fmt == runs[i].fmt)
            runs[w - 1].len += runs[i].len;
        else
            runs[w++] = std::move(runs[i]);
    }
    runs.resize(w);
}

void Append(std::vector<Run>& to, const std::vector<Run>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Where a position goes when [cp, cp + removed) becomes `inserted` units: positions before stay,
// those after shift, those inside go to cp. An end exactly at an insertion point stays before it.
LONG MovedPos(LONG pos, LONG cp, LONG removed, LONG inserted, bool isEnd) {
    // With cp 5, 3 units removed and 2 inserted, 4 stays, 6 becomes 5, and 8, the first position
    // after the removed text, becomes 7.
    if (pos < cp) return pos;
    if (pos >= cp + removed) {
        // With isEnd, text inserted exactly at a range's end stays outside it, while a start at
        // that point moves past the text. An empty range can thus get a start beyond its end,
        // which callers must put right.
        if (removed == 0 && pos == cp && isEnd) return pos;
        return pos + inserted - removed;
    }
    return cp;
}

} // namespace

// ---- Fenwick trees.

void Fenwick::Build(const std::vector<LONG>& values) {
    // Builds in one pass. tree_ is 1-based, and node k sums as many values as its lowest set bit,
    // ending with value k.
    n_ = values.size();
    tree_.assign(n_ + 1, 0);
    total_ = 0;
    for (std::size_t i = 0; i < n_; ++i) {
        total_ += values[i];
        tree_[i + 1] += values[i];
        // k + (k & -k) is the next node that covers node k: 6 has lowest bit 2, so its sum goes
        // into node 8. By the time a node is passed on, its smaller children have already been
        // added to it.
        std::size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent <= n_) tree_[parent] += tree_[i + 1];
    }
    // The largest power of two not above n_, where Find starts its descent: 4 for five values. It
    // stays 1 for an empty tree, which Find turns away first.
    top_ = 1;
    while (top_ * 2 <= n_)
        top_ *= 2;
}

// i counts from 0, the nodes from 1. The total moves with the nodes because Find compares against
// it.
void Fenwick::Add(std::size_t i, LONG delta) {
    if (!delta) return;
    total_ += delta;
    for (std::size_t k = i + 1; k <= n_; k += k & (~k + 1))
        tree_[k] += delta;
}

// Sums the first n values, value n itself excluded, by stripping the lowest bit each time: n = 6
// reads nodes 6 and 4. An n past the end gives the whole sum.
LONG Fenwick::Prefix(std::size_t n) const {
    LONG s = 0;
    for (std::size_t k = std::min(n, n_); k > 0; k -= k & (~k + 1))
        s += tree_[k];
    return s;
}

// Finds the value whose span holds v, that is, the largest index whose prefix sum is at most v.
// This needs values that are not negative. For 4, 1, 3, Find(4) skips node 2 (sum 5), takes node 1
// (sum 4) and returns index 1.
std::size_t Fenwick::Find(LONG v) const {
    if (n_ == 0) return 0;
    // The end of the story lies in no span, as spans are half open, so it is given to the last
    // entry.
    if (v >= total_) return n_ - 1;
    std::size_t pos = 0;
    for (std::size_t step = top_; step; step >>= 1) {
        if (pos + step <= n_ && tree_[pos + step] <= v) {
            pos += step;
            v -= tree_[pos];
        }
    }
    return std::min(pos, n_ - 1);
}

// ---- Reading the story.

std::size_t TextServices::ParaOf(LONG cp, LONG* start) const {
    // A paragraph owns its CR, and the position after the CR belongs to the next one. With "ab"
    // and "c" the tree holds 3 and 1: position 2 is in paragraph 0, positions 3 and 4 in paragraph
    // 1.
    cp = std::clamp<LONG>(cp, 0, Length());
    std::size_t p = lenTree_.Find(cp);
    if (start) *start = lenTree_.Prefix(p);
    return p;
}

// len counts story units, in which a paragraph end is one unit. With crlf each end is written as
// two characters, so the result can be longer than len.
std::u16string TextServices::Text(LONG cp, LONG len, bool crlf) const {
    std::u16string out;
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    if (!len) return out;
    out.reserve(std::size_t(len) + (crlf ? 64 : 0));
    LONG start;
    std::size_t p = ParaOf(cp, &start);
    LONG o = cp - start;
    while (len > 0 && p < paras_.size()) {
        const Para& para = *paras_[p];
        // n is 0 when the position is on the CR itself; the step below then writes just the
        // paragraph end.
        LONG n = std::min<LONG>(len, LONG(para.text.size()) - o);
        if (n > 0) {
            out.append(para.text, std::size_t(o), std::size_t(n));
            len -= n;
        }
        // The last paragraph has no CR in the text, so none is written after it.
        if (len > 0 && p + 1 < paras_.size()) {
            out += crlf ? u"\r\n" : u"\r";
            --len;
        }
        ++p;
        o = 0;
    }
    return out;
}

char16_t TextServices::CharAt(LONG cp) const {
    if (cp < 0 || cp >= Length()) return 0;
    LONG start;
    const Para& para = *paras_[ParaOf(cp, &start)];
    LONG o = cp - start;
    // An offset equal to the text size is the paragraph's CR, which is not stored in the text.
    return o < LONG(para.text.size()) ? para.text[std::size_t(o)] : u'\r';
}

CharRef TextServices::RefAt(LONG cp) const {
    LONG start;
    const Para& para = *paras_[ParaOf(cp, &start)];
    // A paragraph's runs cover its text plus one unit for its end mark, the last paragraph's
    // included. The end of the story therefore still finds a run.
    LONG o = std::min<LONG>(cp - start, LONG(para.text.size()));
    LONG pos = 0;
    for (const Run& r : para.runs) {
        if (o < pos + r.len) return r.fmt;
        pos += r.len;
    }
    return para.runs.empty() ? CharRef() : para.runs.back().fmt;
}

const CharFmt& TextServices::FormatAt(LONG cp) const {
    return Resolve(RefAt(cp));
}

// Unlike Text, this counts an end mark for the last paragraph too, so a range may reach one unit
// past Length(). SetCharFormat relies on that to format the final mark. cp is not clamped here;
// only the paragraph lookup is.
std::vector<Run> TextServices::RunsOf(LONG cp, LONG len) const {
    std::vector<Run> out;
    LONG start;
    std::size_t p = ParaOf(cp, &start);
    LONG o = cp - start;
    while (len > 0 && p < paras_.size()) {
        const Para& para = *paras_[p];
        LONG size = LONG(para.text.size()) + 1;
        LONG n = std::min(len, size - o);
        if (n > 0) Append(out, SubRuns(para.runs, o, o + n));
        len -= std::max<LONG>(n, 0);
        ++p;
        o = 0;
    }
    Coalesce(out);
    return out;
}

Slice TextServices::Extract(LONG cp, LONG len) const {
    Slice s;
    s.text = Text(cp, len);
    // The length comes from the text, which Text has already clipped, so that runs and text cover
    // the same units.
    s.runs = RunsOf(cp, LONG(s.text.size()));
    if (s.text.find(u'\r') != std::u16string::npos) {
        // Each CR in the slice closes the next paragraph in turn, so one lookup and a step per CR
        // yield one mark per CR.
        std::size_t p = ParaOf(cp);
        for (char16_t c : s.text)
            if (c == u'\r') s.marks.push_back(paras_[p++]->fmt);
    }
    return s;
}

CharRef TextServices::InsertionFormat(LONG cp) const {
    // A format set for the next typing counts only at the position where it was set.
    if (hasInsertFmt_ && insertFmtAt_ == cp) return insertFmt_;
    LONG start;
    const Para& para = *paras_[ParaOf(cp, &start)];
    LONG o = cp - start;
    // The character before, else the one after (the mark at a paragraph's end), unless hidden:
    // text typed beside hidden text does not disappear.
    auto at = [&](LONG off) {
        LONG pos = 0;
        for (const Run& r : para.runs) {
            if (off < pos + r.len) return r.fmt;
            pos += r.len;
        }
        return para.runs.back().fmt;
    };
    // At a paragraph's start the character before is the previous paragraph's CR, and its format
    // is not used.
    if (o > 0) {
        CharRef r = at(o - 1);
        if (!Resolve(r).hidden) return r;
    }
    CharRef r = at(o);
    if (!Resolve(r).hidden) return r;
    // Hidden on both sides: the new text gets a null reference, the same one ResetText gives the
    // mark of a blank story.
    return nullptr;
}

// ---- Changing the story.

void TextServices::ApplySlice(LONG cp, LONG len, const Slice& slice, Slice* removed) {
    // Must come first, while the old text and formats are still in place.
    if (removed) *removed = Extract(cp, len);
    LONG start, endStart;
    const std::size_t p = ParaOf(cp, &start);
    const std::size_t q = ParaOf(cp + len, &endStart);
    const LONG o = cp - start, oe = cp + len - endStart;
    Para& first = *paras_[p];
    Para& last = *paras_[q];

    std::u16string head = first.text.substr(0, std::size_t(o));
    std::vector<Run> headRuns = SubRuns(first.runs, 0, o);
    std::u16string tail = last.text.substr(std::size_t(oe));
    // The extra unit takes the last paragraph's end mark along with the tail.
    std::vector<Run> tailRuns = SubRuns(last.runs, oe, LONG(last.text.size()) + 1);
    // The tail keeps its own paragraph's format. When a CR is deleted, the joined paragraph
    // therefore takes the format of the later one.
    ParaRef tailMark = last.fmt;

    // The new paragraphs: head + the slice's pieces + tail.
    struct Piece {
        std::u16string text;
        std::vector<Run> runs;
        ParaRef fmt;
    };
    std::vector<Piece> made;
    Piece cur{std::move(head), std::move(headRuns), nullptr};
    std::size_t mark = 0;
    LONG pos = 0;
    std::size_t from = 0;
    // Runs one step past the text so that the piece after the last CR, possibly empty, is reached
    // as well.
    for (std::size_t i = 0; i <= slice.text.size(); ++i) {
        if (i < slice.text.size() && slice.text[i] != u'\r') continue;
        cur.text.append(slice.text, from, i - from);
        if (i == slice.text.size()) {
            Append(cur.runs, SubRuns(slice.runs, pos, LONG(i)));
            break;
        }
        Append(cur.runs, SubRuns(slice.runs, pos, LONG(i) + 1)); // with the CR as the mark
        // A slice with fewer marks than CRs falls back to the format of the paragraph the tail
        // comes from.
        cur.fmt = mark < slice.marks.size() ? slice.marks[mark] : tailMark;
        ++mark;
        Coalesce(cur.runs);
        made.push_back(std::move(cur));
        cur = Piece{};
        pos = LONG(i) + 1;
        from = i + 1;
    }
    cur.text += tail;
    Append(cur.runs, tailRuns);
    cur.fmt = tailMark;
    Coalesce(cur.runs);
    made.push_back(std::move(cur));

    const std::size_t oldCount = q - p + 1;
    // With an unchanged paragraph count, as when typing within a line, the indexes hold: the
    // objects are kept and the tree needs only the differences. Head and tail were copied above,
    // so overwriting the paragraphs loses nothing.
    if (made.size() == oldCount) {
        for (std::size_t i = 0; i < made.size(); ++i) {
            Para& para = *paras_[p + i];
            // The tree counts a CR for every paragraph but the last, so that its total is the
            // story's length.
            LONG oldLen = LONG(para.text.size()) + (p + i + 1 < paras_.size() ? 1 : 0);
            para.text = std::move(made[i].text);
            para.runs = std::move(made[i].runs);
            para.fmt = std::move(made[i].fmt);
            LONG newLen = LONG(para.text.size()) + (p + i + 1 < paras_.size() ? 1 : 0);
            lenTree_.Add(p + i, newLen - oldLen);
            MarkGeometry(p + i);
        }
    } else {
        std::vector<std::unique_ptr<Para>> fresh;
        fresh.reserve(made.size());
        for (auto& m : made) {
            auto para = std::make_unique<Para>();
            para->text = std::move(m.text);
            para->runs = std::move(m.runs);
            para->fmt = std::move(m.fmt);
            fresh.push_back(std::move(para));
        }
        // Evict needs the paragraphs alive, and the erase below destroys them.
        for (std::size_t i = p; i <= q; ++i)
            Evict(*paras_[i]);
        paras_.erase(paras_.begin() + std::ptrdiff_t(p), paras_.begin() + std::ptrdiff_t(q + 1));
        paras_.insert(paras_.begin() + std::ptrdiff_t(p), std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.end()));
        // Later paragraphs have new indexes, which single Add calls cannot express.
        RebuildTrees();
    }
    // Comes last, as the new positions refer to the story as it now stands.
    MoveRanges(cp, len, LONG(slice.text.size()));
}

// Returns the units really inserted, which can be fewer than given: line breaks shrink to one CR,
// a single line stops at its first break, and the limits cut the rest.
LONG TextServices::ReplaceText(LONG cp, LONG len, std::u16string_view text, const Insert& how) {
    Scope scope(*this);
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    std::u16string t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // CR LF, a lone CR and a lone LF each become one CR: "a\r\nb\nc" is stored as "a\rb\rc".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (c == u'\n') c = u'\r';
        if (c == u'\r' && !MultiLine()) break; // a single line keeps what comes before its first break
        t += c;
    }
    // The text to be replaced makes room for the new. With a limit of 10 and a length of 8,
    // replacing 3 units leaves room for 5.
    LONG room = std::max<LONG>(0, LONG(kMaxStory) - (Length() - len));
    if (how.limit)
        room = std::min<LONG>(
            room, std::max<LONG>(0, LONG(std::min<DWORD>(maxLength_, kMaxStory)) - (Length() - len)));
    if (LONG(t.size()) > room) {
        std::size_t keep = std::size_t(room);
        // 0xD800 to 0xDBFF is the first half of a surrogate pair; if the cut falls right after
        // one, it goes too.
        if (keep > 0 && t[keep - 1] >= 0xD800 && t[keep - 1] < 0xDC00) --keep; // no half pair
        t.resize(keep);
        pendMaxText_ = true;
    }
    // Nothing would change, so no step is recorded and the insert format stays. The text-limit
    // flag set above remains set.
    if (len == 0 && t.empty()) return 0;
    Slice ins;
    ins.text = std::move(t);
    CharRef fmt = how.useFormat ? how.fmt : InsertionFormat(cp);
    if (!ins.text.empty()) ins.runs.push_back({LONG(ins.text.size()), fmt});
    // New paragraph ends take the format of the paragraph they are put into, so splitting it gives
    // two alike.
    ParaRef paraFmt = paras_[ParaOf(cp)]->fmt;
    for (char16_t c : ins.text)
        if (c == u'\r') ins.marks.push_back(paraFmt);
    UndoStep step;
    step.kind = UndoStep::Text;
    step.cp = cp;
    // Saved before ApplySlice moves the selection, so that undo can bring back the one from before
    // the edit.
    step.selMin = SelMin();
    step.selMax = SelMax();
    step.group = how.group;
    ApplySlice(cp, len, ins, &step.removed);
    // Read now, as ins may be moved into the step below.
    const LONG inserted = LONG(ins.text.size());
    if (how.undo && Recording()) {
        step.inserted = std::move(ins);
        Record(std::move(step));
    } else if (!undoing_) {
        // A change kept out of the history would move what the history's steps address.
        ClearUndo();
    }
    hasInsertFmt_ = false;
    TextChanged();
    return inserted;
}

// Starts again from one blank paragraph, then inserts through ReplaceText with a null format.
// Turning how.limit off lifts maxLength_ but not kMaxStory.
void TextServices::ResetText(std::u16string_view text) {
    Scope scope(*this);
    Insert how;
    how.useFormat = true;
    how.undo = false;
    how.limit = false;
    // Everything goes, formats and paragraph formats too.
    for (std::size_t i = 0; i < paras_.size(); ++i)
        Evict(*paras_[i]);
    paras_.clear();
    auto para = std::make_unique<Para>();
    // Even an empty paragraph has a run of one unit, for its end mark; InsertionFormat reads
    // back() without checking for an empty list.
    para->runs.push_back({1, nullptr});
    paras_.push_back(std::move(para));
    RebuildTrees();
    // With so large a removed length every position counts as inside it and goes to 0. Moved skips
    // the selection, which is reset separately.
    for (TomRange* r : ranges_)
        r->Moved(0, LONG(0x7FFFFFFF), 0);
    anchor_ = active_ = 0;
    ReplaceText(0, 0, text, how);
    // ReplaceText returns early for empty text, before it would clear the history, so it is
    // cleared here as well.
    ClearUndo();
    anchor_ = active_ = 0;
    scrollX_ = scrollY_ = 0;
    // Has to follow ReplaceText, whose TextChanged sets the flag.
    modified_ = false;
    SelChanged();
}

// Lays `runs`, counted from cp, over the range paragraph by paragraph. Lengths and text stay as
// they are, so the tree needs no update. Undo and redo come through here too, with the run lists
// they saved.
void TextServices::Restyle(LONG cp, LONG len, const std::vector<Run>& runs, std::vector<Run>* before) {
    if (before) *before = RunsOf(cp, len);
    LONG start;
    std::size_t p = ParaOf(cp, &start);
    LONG o = cp - start;
    LONG used = 0; // units of `runs` given out
    while (len > 0 && p < paras_.size()) {
        Para& para = *paras_[p];
        LONG size = LONG(para.text.size()) + 1;
        LONG n = std::min(len, size - o);
        if (n > 0) {
            std::vector<Run> mine = SubRuns(runs, used, used + n);
            std::vector<Run> old = SubRuns(para.runs, o, o + n);
            // Whether the change moves anything, or only repaints.
            bool geometry = false;
            {
                // Walks both lists together, comparing the formats wherever runs overlap and
                // moving on in the list whose run ends first, or in both when they end together.
                // Old {5} against new {2, 3} makes two comparisons.
                std::size_t a = 0, b = 0;
                LONG ia = 0, ib = 0;
                while (a < old.size() && b < mine.size()) {
                    if (!SameGeometry(Resolve(old[a].fmt), Resolve(mine[b].fmt))) {
                        geometry = true;
                        break;
                    }
                    LONG ea = ia + old[a].len, eb = ib + mine[b].len;
                    if (ea <= eb) {
                        ia = ea;
                        ++a;
                    }
                    if (eb <= ea) {
                        ib = eb;
                        ++b;
                    }
                }
            }
            std::vector<Run> merged = SubRuns(para.runs, 0, o);
            Append(merged, mine);
            Append(merged, SubRuns(para.runs, o + n, size));
            Coalesce(merged);
            para.runs = std::move(merged);
            if (geometry)
                MarkGeometry(p);
            else
                MarkPaint(p);
            used += n;
            len -= n;
        }
        ++p;
        o = 0;
    }
}

void TextServices::SetCharFormat(LONG cp, LONG len, const CHARFORMAT2W& f, DWORD mask, bool withEnd) {
    Scope scope(*this);
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    // Length() leaves out the final paragraph's mark, so it is added after the clamp. In an empty
    // story this makes len 1, and the mark alone is formatted.
    if (withEnd && cp + len == Length()) ++len; // the final paragraph end
    if (len <= 0 || !mask) return;
    std::vector<Run> old = RunsOf(cp, len);
    std::vector<Run> fresh;
    fresh.reserve(old.size());
    // Merging and the pool lookup are skipped for a run that resolves to the same format as the
    // run before it.
    const CharFmt* lastFrom = nullptr;
    CharRef lastTo;
    for (const Run& r : old) {
        const CharFmt* from = &Resolve(r.fmt);
        if (from != lastFrom) {
            CHARFORMAT2W m = from->cf;
            MergeChar(m, f, mask);
            lastTo = pool_.Char(m);
            lastFrom = from;
        }
        fresh.push_back({r.len, lastTo});
    }
    // Runs that differed only in what was just set may now be equal.
    Coalesce(fresh);
    UndoStep step;
    step.kind = UndoStep::Chars;
    step.cp = cp;
    step.selMin = SelMin();
    step.selMax = SelMax();
    Restyle(cp, len, fresh, nullptr);
    if (Recording()) {
        step.before = std::move(old);
        step.after = std::move(fresh);
        Record(std::move(step));
    }
    modified_ = true;
    ViewChanged();
    pendResize_ = true;
}

// Returns the format at the start of the range; the mask keeps only the bits on which each later
// run agrees with the first. An empty range reports all of them.
CHARFORMAT2W TextServices::CharFormatOf(LONG cp, LONG len, DWORD* mask) const {
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    if (len == 0) {
        if (mask) *mask = CFM_ALL2;
        return FormatAt(cp).cf;
    }
    std::vector<Run> runs = RunsOf(cp, len);
    const CHARFORMAT2W& first = Resolve(runs.front().fmt).cf;
    DWORD same = CFM_ALL2;
    for (std::size_t i = 1; i < runs.size(); ++i)
        same &= SameChar(first, Resolve(runs[i].fmt).cf);
    if (mask) *mask = same;
    return first;
}

// Shared by SetParaFormat, undo and redo. Paragraphs whose format is already the wanted one are
// not marked for layout, but `before` still gets an entry for each paragraph visited, so that it
// lines up with firstPara.
void TextServices::SetParaFormats(std::size_t first, const std::vector<ParaRef>& fmts,
                                  std::vector<ParaRef>* before) {
    if (before) before->clear();
    for (std::size_t i = 0; i < fmts.size() && first + i < paras_.size(); ++i) {
        Para& para = *paras_[first + i];
        if (before) before->push_back(para.fmt);
        if (para.fmt != fmts[i]) {
            para.fmt = fmts[i];
            MarkGeometry(first + i);
        }
    }
}

void TextServices::SetParaFormat(LONG cp, LONG len, const PARAFORMAT2& f, DWORD mask) {
    Scope scope(*this);
    if (!mask) return;
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    LONG endStart;
    std::size_t p = ParaOf(cp), q = ParaOf(cp + len, &endStart);
    if (len > 0 && q > p && endStart == cp + len) --q; // a range ending after a CR stops there
    std::vector<ParaRef> fresh;
    for (std::size_t i = p; i <= q; ++i) {
        PARAFORMAT2 m = ParaFormat(i);
        MergePara(m, f, mask);
        fresh.push_back(pool_.Para(m));
    }
    UndoStep step;
    step.kind = UndoStep::Paras;
    step.firstPara = LONG(p);
    step.selMin = SelMin();
    step.selMax = SelMax();
    SetParaFormats(p, fresh, &step.beforeP);
    if (Recording()) {
        step.afterP = std::move(fresh);
        Record(std::move(step));
    }
    modified_ = true;
    ViewChanged();
    pendResize_ = true;
}

PARAFORMAT2 TextServices::ParaFormatOf(LONG cp, LONG len, DWORD* mask) const {
    cp = std::clamp<LONG>(cp, 0, Length());
    len = std::clamp<LONG>(len, 0, Length() - cp);
    LONG endStart;
    std::size_t p = ParaOf(cp), q = ParaOf(cp + len, &endStart);
    // As in SetParaFormat: [0, 3) over "ab\rcd" ends where paragraph 1 starts and so covers
    // paragraph 0 only.
    if (len > 0 && q > p && endStart == cp + len) --q;
    const PARAFORMAT2& first = ParaFormat(p);
    DWORD same = PFM_ALL2;
    for (std::size_t i = p + 1; i <= q; ++i)
        same &= SamePara(first, ParaFormat(i));
    if (mask) *mask = same;
    return first;
}

// Changes what applies by default, not the runs: it records no undo step and does not set
// modified_.
void TextServices::SetDefaultChar(const CHARFORMAT2W& f) {
    CharRef next = pool_.Char(f);
    if (next == defChar_) return;
    defChar_ = std::move(next);
    MarkAllGeometry();
    ViewChanged();
    pendResize_ = true;
}

void TextServices::SetDefaultPara(const PARAFORMAT2& f) {
    ParaRef next = pool_.Para(f);
    if (next == defPara_) return;
    defPara_ = std::move(next);
    MarkAllGeometry();
    ViewChanged();
    pendResize_ = true;
}

// ---- Selection.

void TextServices::SetSelection(LONG anchor, LONG active, bool keepInsertFormat) {
    const LONG len = Length();
    anchor = std::clamp<LONG>(anchor, 0, len);
    active = std::clamp<LONG>(active, 0, len);
    // An unchanged selection keeps the insert format and leaves an open undo group open.
    if (anchor == anchor_ && active == active_) return;
    if (!keepInsertFormat) hasInsertFmt_ = false;
    anchor_ = anchor;
    active_ = active;
    // While the group is closed, Record cannot join the next edit to the last step.
    groupOpen_ = false;
    SelChanged();
}

// Builds on InsertionFormat, which returns a format already pending here, so successive calls at
// one caret add up: bold, then italic, gives both.
void TextServices::SetInsertFormat(const CHARFORMAT2W& f, DWORD mask) {
    CHARFORMAT2W m = Resolve(InsertionFormat(active_)).cf;
    MergeChar(m, f, mask);
    insertFmt_ = pool_.Char(m);
    hasInsertFmt_ = true;
    insertFmtAt_ = active_;
}

void TextServices::MoveRanges(LONG cp, LONG removed, LONG inserted) {
    for (TomRange* r : ranges_)
        r->Moved(cp, removed, inserted);
    LONG lo = SelMin(), hi = SelMax();
    bool atStart = active_ < anchor_;
    // A caret is treated as an end: text inserted at caret 5 leaves it at 5, and moving past the
    // text is up to the caller. A selection 5 to 8 with 2 units inserted at 5 becomes 7 to 10.
    LONG nlo = MovedPos(lo, cp, removed, inserted, lo == hi), nhi = MovedPos(hi, cp, removed, inserted, true);
    if (lo == hi) nhi = nlo;
    nhi = std::max(nlo, nhi);
    if (nlo != lo || nhi != hi) {
        // Keeps the direction, so that the active end stays the active end.
        anchor_ = atStart ? nhi : nlo;
        active_ = atStart ? nlo : nhi;
        SelChanged();
    }
}

void TomRange::Moved(LONG cp, LONG removed, LONG inserted) {
    // MoveRanges works out the selection from anchor_ and active_ itself.
    if (!s_ || isSelection_) return;
    LONG s = MovedPos(start_, cp, removed, inserted, false);
    LONG e = MovedPos(end_, cp, removed, inserted, true);
    start_ = s;
    // An empty range at an insertion point gets a start past its end; both then go after the new
    // text, unlike the caret.
    end_ = std::max(s, e);
}

// Keeps a plain pointer, which each edit calls through, so a range has to be detached before it is
// destroyed.
void TextServices::Attach(TomRange* r) {
    ranges_.push_back(r);
}

void TextServices::Detach(TomRange* r) {
    std::erase(ranges_, r);
    if (selection_ == r) selection_ = nullptr;
}

// ---- Undo.

void TextServices::Record(UndoStep step) {
    if (!Recording()) return;
    // Undone steps address the story as it was before this edit, so they can no longer be
    // replayed.
    redo_.clear();
    if (groupOpen_ && !undo_.empty() && step.kind == UndoStep::Text && undo_.back().kind == UndoStep::Text &&
        step.group != UndoStep::None && undo_.back().group == step.group) {
        UndoStep& last = undo_.back();
        // Typing joins only where the last insertion ended: after "ab" at 5 the next step must be
        // at 7. The earlier step may have removed text, so typing over a selection and on from
        // there can be one step. The joined step keeps the first one's saved selection.
        if (step.group == UndoStep::Typing && step.removed.text.empty() &&
            step.cp == last.cp + LONG(last.inserted.text.size())) {
            last.inserted.text += step.inserted.text;
            Append(last.inserted.runs, step.inserted.runs);
            Coalesce(last.inserted.runs);
            last.inserted.marks.insert(last.inserted.marks.end(), step.inserted.marks.begin(),
                                       step.inserted.marks.end());
            return;
        }
        if (step.group == UndoStep::Deleting && step.inserted.text.empty() && last.inserted.text.empty()) {
            // Deleting at 6 after deleting at 7: the newly removed text stood before the old, so
            // it goes in front and the step's position moves back.
            if (step.cp + LONG(step.removed.text.size()) == last.cp) { // backwards
                Slice joined = std::move(step.removed);
                joined.text += last.removed.text;
                Append(joined.runs, last.removed.runs);
                Coalesce(joined.runs);
                joined.marks.insert(joined.marks.end(), last.removed.marks.begin(), last.removed.marks.end());
                last.removed = std::move(joined);
                last.cp = step.cp;
                return;
            }
            // Deleting forwards leaves the position alone, and each removed piece followed the
            // last.
            if (step.cp == last.cp) { // forwards
                last.removed.text += step.removed.text;
                Append(last.removed.runs, step.removed.runs);
                Coalesce(last.removed.runs);
                last.removed.marks.insert(last.removed.marks.end(), step.removed.marks.begin(),
                                          step.removed.marks.end());
                return;
            }
        }
    }
    groupOpen_ = step.group != UndoStep::None;
    undo_.push_back(std::move(step));
    // The oldest steps go first; the remaining ones still apply in order from the newest.
    while (LONG(undo_.size()) > undoLimit_)
        undo_.pop_front();
}

// Undo puts back what was removed in place of what was inserted, and redo does the reverse.
// Positions are used as saved, so the story must be just as the neighbouring step left it, which
// taking steps from the back ensures.
void TextServices::Apply(const UndoStep& step, bool undo) {
    switch (step.kind) {
    case UndoStep::Text: {
        const Slice& put = undo ? step.removed : step.inserted;
        const Slice& take = undo ? step.inserted : step.removed;
        ApplySlice(step.cp, LONG(take.text.size()), put, nullptr);
        TextChanged();
        if (undo)
            SetSelection(step.selMin, step.selMax);
        else
            SetSelection(step.cp + LONG(put.text.size()), step.cp + LONG(put.text.size()));
        break;
    }
    case UndoStep::Chars: {
        const std::vector<Run>& runs = undo ? step.before : step.after;
        // The saved runs add up to the step's length, including the final paragraph mark if that
        // was formatted.
        LONG len = 0;
        for (const Run& r : runs)
            len += r.len;
        Restyle(step.cp, len, runs, nullptr);
        modified_ = true;
        ViewChanged();
        pendResize_ = true;
        break;
    }
    case UndoStep::Paras:
        SetParaFormats(std::size_t(step.firstPara), undo ? step.beforeP : step.afterP, nullptr);
        modified_ = true;
        ViewChanged();
        pendResize_ = true;
        break;
    }
}

bool TextServices::UndoOne() {
    if (undo_.empty()) return false;
    Scope scope(*this);
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    // While this is set, ReplaceText does not clear the history for an edit it leaves unrecorded.
    undoing_ = true;
    Apply(step, true);
    undoing_ = false;
    redo_.push_back(std::move(step));
    // Without this, the next typed text could join the older step that is now last.
    groupOpen_ = false;
    return true;
}

bool TextServices::RedoOne() {
    if (redo_.empty()) return false;
    Scope scope(*this);
    UndoStep step = std::move(redo_.back());
    redo_.pop_back();
    undoing_ = true;
    Apply(step, false);
    undoing_ = false;
    // Pushed directly, since Record would clear the steps still waiting to be redone.
    undo_.push_back(std::move(step));
    groupOpen_ = false;
    return true;
}

void TextServices::ClearUndo() {
    undo_.clear();
    redo_.clear();
    groupOpen_ = false;
}

void TextServices::SetUndoLimit(LONG limit) {
    undoLimit_ = std::max<LONG>(0, limit);
    while (LONG(undo_.size()) > undoLimit_)
        undo_.pop_front();
    // The back of redo_ is the next step to redo, so dropping from the front gives up those
    // furthest ahead and keeps the sequence unbroken.
    while (LONG(redo_.size()) > undoLimit_)
        redo_.pop_front();
}

// For changes of text, made by an edit or by undo and redo. The format setters do not call it and
// set modified_ and pendResize_ themselves.
void TextServices::TextChanged() {
    pendChange_ = true;
    pendView_ = true;
    pendResize_ = true;
    modified_ = true;
}

} // namespace richedit
