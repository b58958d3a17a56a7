/*
 * Maps genre names to numbers and back, and cleans, re-breaks, parses and decodes the texts of
 * tags. The genre functions share one constant table whose order is the numbering, and the two
 * populating functions work on a sorted copy so that this order stays intact. Raw bytes become
 * characters through the 8-bit page that TagsAnsiCodePage picks, with TagsTryDecodeUTF8 testing
 * for UTF-8 first. Encoding asks the same function for its page, so a text goes back in the page
 * it was read in as long as the default page has not changed between the two.
 */
#include "runtime/audioinfo/QEK.Core.Strings.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <array>

namespace {

// The position of a name is its genre number: Blues is 0, Rock is 17, Synthpop is 147. Inserting,
// removing or reordering an entry would give other numbers to the names behind it. The declared
// size must match the names given, because a shorter list would leave null pointers at the end,
// which the loops below would hand on as text.
const std::array<const char16_t*, 148> kGenres = {u"Blues",
                                                  u"Classic Rock",
                                                  u"Country",
                                                  u"Dance",
                                                  u"Disco",
                                                  u"Funk",
                                                  u"Grunge",
                                                  u"Hip-Hop",
                                                  u"Jazz",
                                                  u"Metal",
                                                  u"New Age",
                                                  u"Oldies",
                                                  u"Other",
                                                  u"Pop",
                                                  u"R&B",
                                                  u"Rap",
                                                  u"Reggae",
                                                  u"Rock",
                                                  u"Techno",
                                                  u"Industrial",
                                                  u"Alternative",
                                                  u"Ska",
                                                  u"Death Metal",
                                                  u"Pranks",
                                                  u"Soundtrack",
                                                  u"Euro-Techno",
                                                  u"Ambient",
                                                  u"Trip-Hop",
                                                  u"Vocal",
                                                  u"Jazz+Funk",
                                                  u"Fusion",
                                                  u"Trance",
                                                  u"Classical",
                                                  u"Instrumental",
                                                  u"Acid",
                                                  u"House",
                                                  u"Game",
                                                  u"Sound Clip",
                                                  u"Gospel",
                                                  u"Noise",
                                                  u"AlternRock",
                                                  u"Bass",
                                                  u"Soul",
                                                  u"Punk",
                                                  u"Space",
                                                  u"Meditative",
                                                  u"Instrumental Pop",
                                                  u"Instrumental Rock",
                                                  u"Ethnic",
                                                  u"Gothic",
                                                  u"Darkwave",
                                                  u"Techno-Industrial",
                                                  u"Electronic",
                                                  u"Pop-Folk",
                                                  u"Eurodance",
                                                  u"Dream",
                                                  u"Southern Rock",
                                                  u"Comedy",
                                                  u"Cult",
                                                  u"Gangsta",
                                                  u"Top 40",
                                                  u"Christian Rap",
                                                  u"Pop/Funk",
                                                  u"Jungle",
                                                  u"Native American",
                                                  u"Cabaret",
                                                  u"New Wave",
                                                  u"Psychadelic",
                                                  u"Rave",
                                                  u"Showtunes",
                                                  u"Trailer",
                                                  u"Lo-Fi",
                                                  u"Tribal",
                                                  u"Acid Punk",
                                                  u"Acid Jazz",
                                                  u"Polka",
                                                  u"Retro",
                                                  u"Musical",
                                                  u"Rock & Roll",
                                                  u"Hard Rock",
                                                  u"Folk",
                                                  u"Folk-Rock",
                                                  u"National Folk",
                                                  u"Swing",
                                                  u"Fast Fusion",
                                                  u"Bebob",
                                                  u"Latin",
                                                  u"Revival",
                                                  u"Celtic",
                                                  u"Bluegrass",
                                                  u"Avantgarde",
                                                  u"Gothic Rock",
                                                  u"Progressive Rock",
                                                  u"Psychedelic Rock",
                                                  u"Symphonic Rock",
                                                  u"Slow Rock",
                                                  u"Big Band",
                                                  u"Chorus",
                                                  u"Easy Listening",
                                                  u"Acoustic",
                                                  u"Humour",
                                                  u"Speech",
                                                  u"Chanson",
                                                  u"Opera",
                                                  u"Chamber Music",
                                                  u"Sonata",
                                                  u"Symphony",
                                                  u"Booty Bass",
                                                  u"Primus",
                                                  u"Porn Groove",
                                                  u"Satire",
                                                  u"Slow Jam",
                                                  u"Club",
                                                  u"Tango",
                                                  u"Samba",
                                                  u"Folklore",
                                                  u"Ballad",
                                                  u"Power Ballad",
                                                  u"Rhythmic Soul",
                                                  u"Freestyle",
                                                  u"Duet",
                                                  u"Punk Rock",
                                                  u"Drum Solo",
                                                  u"A capella",
                                                  u"Euro-House",
                                                  u"Dance Hall",
                                                  u"Goa",
                                                  u"Drum & Bass",
                                                  u"Club-House",
                                                  u"Hardcore",
                                                  u"Terror",
                                                  u"Indie",
                                                  u"BritPop",
                                                  u"Afro-Punk",
                                                  u"Polsk Punk",
                                                  u"Beat",
                                                  u"Christian Gangsta Rap",
                                                  u"Heavy Metal",
                                                  u"Black Metal",
                                                  u"Crossover",
                                                  u"Contemporary Christian",
                                                  u"Christian Rock",
                                                  u"Merengue",
                                                  u"Salsa",
                                                  u"Thrash Metal",
                                                  u"Anime",
                                                  u"JPop",
                                                  u"Synthpop"};

// NUL counts as a cut character, so a text in a fixed-size field ends where its zero padding or
// leftover bytes begin. TAB, LF and CR are spared because multi-line texts such as comments need
// them.
bool IsCutControl(WideChar c) {
    return c < 32 && c != 9 && c != 10 && c != 13;
}

// Builds a new list on each call and hands it to the caller. A position in this list is not a
// genre number; to get the number of a name taken from it, pass the name to TagsGetGenreID.
std::unique_ptr<TVUXStringList> SortedGenres() {
    auto list = std::make_unique<TVUXStringList>();
    for (const char16_t* g : kGenres)
        list->Add(g);
    list->Sort();
    return list;
}

} // namespace

// The index is tested while still signed, before the cast to an unsigned type. The -1 that
// TagsGetGenreID returns for an unknown name therefore gives an empty text here instead of a huge
// array index.
UnicodeString TagsGetGenreByID(Integer index) {
    return index >= 0 && index < Integer(kGenres.size()) ? UnicodeString(kGenres[std::size_t(index)])
                                                         : UnicodeString();
}

// Walks the table from the start and compares whole names, so "rock" gives 17 although "Classic
// Rock" comes earlier at 1. The text is not trimmed here; a caller with raw tag text should clean
// it first.
Integer TagsGetGenreID(const UnicodeString& text) {
    for (std::size_t i = 0; i < kGenres.size(); ++i)
        if (WideSameText(text, kGenres[i])) return Integer(i);
    return -1;
}

Integer TagsGenreCount() {
    return Integer(kGenres.size());
}

void TagsPopulateGenres(const std::function<void(const UnicodeString&)>& receiver) {
    // Calling an empty std::function throws std::bad_function_call, so this test has to come
    // before the loop. It also saves building and sorting the list for nobody.
    if (!receiver) return;
    const auto list = SortedGenres();
    for (Integer i = 0; i < list->Count(); ++i)
        receiver(list->GetString(i));
}

void TagsPopulateGenres(TVUXStringList* strings) {
    if (!strings) return;
    // The list is built and sorted before the update scope opens, so the target is held in its
    // updating state just for the additions. The scope ends by its destructor, also when an
    // addition throws.
    const auto list = SortedGenres();
    const rtl::UpdateScope update(*strings);
    for (Integer i = 0; i < list->Count(); ++i)
        strings->Add(list->GetString(i));
}

// The trim has to come before the cut. A text that starts with a control character, such as 01
// followed by "Rock", loses that character in the trim and stays "Rock"; cutting first would find
// it at position 0 and leave nothing. A control character further in ends the text: "AB", NUL,
// "CD" becomes "AB".
UnicodeString TagsValidateValue(const UnicodeString& text) {
    UnicodeString s = WideTrim(text);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (IsCutControl(s[i])) {
            // Resizing drops the control character itself and all that follows it. The loop must
            // stop here, since the rest of the text is gone.
            s.resize(i);
            break;
        }
    return s;
}

// Decodes first, so that the trim and the cut in the other overload look at characters and not at
// raw bytes.
UnicodeString TagsValidateValue(const RawByteString& text) {
    return TagsValidateValue(TagsDecodeAnsi(text));
}

// Rewrites mixed line ends as CR LF. For "a", CR LF, "b" the loop meets CR at 1 and emits "a",
// skips the LF at 2 and sets start to 3; the final step then emits "b", so the result is "a", CR
// LF, "b", CR LF. Running the result through again with the same flag changes nothing.
UnicodeString TagsValidateLineBreakes(const UnicodeString& text, bool trimLines) {
    UnicodeString out;
    std::size_t start = 0;
    const std::size_t n = text.size();
    // Takes start by reference, so it uses the line start as it is at the time of the call. The
    // caller has to move start on afterwards, or the next line would repeat this one.
    auto emit = [&](std::size_t end) {
        UnicodeString line = text.substr(start, end - start);
        out += trimLines ? WideTrim(line) : line;
        out += u"\r\n";
    };
    for (std::size_t i = 0; i < n; ++i) {
        const WideChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\x2028') {
            emit(i);
            // Steps over the LF of a CR LF pair, which would otherwise count as a second line end
            // and add an empty line. The pair is recognised in this order alone: LF followed by CR
            // gives two line ends.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    // Emits a last line that has no line end of its own. When the text ends with a line end, start
    // equals n and no extra empty line is added; an empty text falls through the same way.
    if (start < n) emit(n);
    return out;
}

// Reads an optional sign, digits and an optional fraction, and then demands the end of the text. "
// -12.7 " gives -12 and "5." gives 5, while "3/12" and "12abc" give 0 because something is left
// over. A result of 0 can thus mean a real zero or a text that is no number.
Integer TagsDecimal(const UnicodeString& text) {
    const UnicodeString t = WideTrim(text);
    std::size_t i = 0;
    const bool negative = i < t.size() && t[i] == u'-';
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    const std::size_t digits = i;
    Int64 v = 0;
    // The value is capped after each digit, so a long run of digits cannot overflow: the largest
    // step is 2147483647 * 10 + 9, which fits an Int64. "99999999999" gives 2147483647, and with a
    // minus sign -2147483647, both within the range of the returned type.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        v = std::min<Int64>(v * 10 + (t[i] - u'0'), 0x7FFFFFFF);
    // Tested before the fraction, so at least one digit must stand in front of the point: ".5", a
    // lone sign and an empty text all give 0.
    if (i == digits) return 0;
    if (i < t.size() && t[i] == u'.') {
        // The fraction digits are passed over without being used, so the value is cut and not
        // rounded: "2.9" gives 2.
        for (++i; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        }
    }
    if (i != t.size()) return 0;
    return Integer(negative ? -v : v);
}

// Reads the default page anew on each call, so a change of DefaultCodePage takes effect with the
// next text.
Cardinal TagsAnsiCodePage() {
    const Cardinal cp = rtl::ResolveCodePage(DefaultCodePage.load());
    // With 1252 in place of UTF-8, the single byte E9 reads as "é"; taken as UTF-8 it would be an
    // incomplete sequence.
    return cp == CP_UTF8 ? 1252 : cp;
}

UnicodeString TagsDecodeAnsi(std::string_view bytes) {
    return rtl::DecodeCodePage(bytes, TagsAnsiCodePage());
}

// The counterpart of TagsDecodeAnsi. Both must keep asking TagsAnsiCodePage, because a text read
// in one page and written in another would change its non-ASCII characters.
RawByteString TagsEncodeAnsi(const UnicodeString& text) {
    return rtl::EncodeCodePage(text, TagsAnsiCodePage());
}

// The bytes C3 A9 pass the UTF-8 test and become one "é", while a lone E9 fails it and goes
// through the 8-bit page. Plain ASCII takes the 8-bit way too.
UnicodeString TagsTryDecodeUTF8(const RawByteString& bytes) {
    return IsUTF8(bytes) ? DecodeUTF8(bytes) : TagsDecodeAnsi(bytes);
}
