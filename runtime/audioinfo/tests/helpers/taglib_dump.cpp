// Prints what TagLib reads from an MP3 file, one "key<TAB>value" line each (values with \\, \n,
// \r and \t escaped), so the tests can compare our writer with a reader no one here wrote. Other
// files (FLAC, Ogg Vorbis, Opus) give their properties ("prop:" + name, values joined by "|"),
// picture count and stream properties through FileRef. With --inventory first, any file gives
// its format, stream properties, properties, the items TagLib keeps but cannot map, and per
// format the ID3v2 frames in order, the APE items and the FLAC pictures.

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <iostream>
#include <string>
#include <typeinfo>

namespace {

// Tab ends the key and a newline ends the record, so neither may appear raw inside a value. The
// backslash is escaped as well, which lets a reader undo the escapes without doubt: a real tab
// comes out as \t, while a backslash followed by t comes out as \\t.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// to8Bit(true) asks TagLib for UTF-8; without the flag, characters beyond Latin-1 would be lost.
// Only the value goes through Escape.
void Put(const std::string& key, const TagLib::String& value) {
    std::cout << key << '\t' << Escape(value.to8Bit(true)) << '\n';
}

} // namespace

// FLAC, Ogg Vorbis and Opus.
int DumpOther(const char* path) {
    TagLib::FileRef ref(path, true, TagLib::AudioProperties::Accurate);
    // A null ref means TagLib found no usable file behind the path; main passes the 1 on as the
    // exit code.
    if (ref.isNull()) return 1;
    if (auto* p = ref.audioProperties())
        std::cout << "length_ms\t" << p->lengthInMilliseconds() << "\nsamplerate\t" << p->sampleRate()
                  << "\nchannels\t" << p->channels() << '\n';
    for (const auto& [key, values] : ref.file()->properties())
        Put("prop:" + key.upper().to8Bit(true), values.toString("|"));
    // FLAC keeps its pictures in metadata blocks of the file, while the Ogg formats carry them in
    // the Xiph comment, so the two are asked through different objects. A file that is neither
    // gets no "pictures" line.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()))
        std::cout << "pictures\t" << flac->pictureList().size() << '\n';
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag()))
        std::cout << "pictures\t" << xiph->pictureList().size() << '\n';
    return 0;
}

// Joins the frame ids in the order of the list and keeps repeats, so a title followed by two
// pictures gives "TIT2,APIC,APIC".
void DumpFrames(const char* prefix, TagLib::ID3v2::Tag* tag) {
    std::string ids;
    for (auto* f : tag->frameList()) {
        // frameID() is a byte vector with no promised terminator, hence the string built from data
        // and size.
        ids += (ids.empty() ? "" : ",") + std::string(f->frameID().data(), f->frameID().size());
    }
    std::cout << prefix << ":version\t" << tag->header()->majorVersion() << '\n';
    Put(std::string(prefix) + ":order", ids);
}

// Values of a text item are joined by "|"; an item of another type is given only by the size of
// its binary data, so raw bytes never reach the output.
void DumpApe(TagLib::APE::Tag* tag) {
    for (const auto& [key, item] : tag->itemListMap())
        if (item.type() == TagLib::APE::Item::Text)
            Put("ape:" + key.to8Bit(true), item.values().toString("|"));
        else
            std::cout << "ape:" << key.to8Bit(true) << '\t' << item.binaryData().size() << '\n';
}

int Inventory(const char* path) {
    TagLib::FileRef ref(path, true, TagLib::AudioProperties::Accurate);
    // An unreadable file is an answer here, not a failure: it gives "format none" and exit code 0,
    // where DumpOther returns 1.
    if (ref.isNull()) {
        std::cout << "format\tnone\n";
        return 0;
    }
    TagLib::File* file = ref.file();
    // The pointer is dereferenced so that typeid sees the real class behind TagLib::File. The
    // spelling of name() depends on the compiler, so it may be mangled.
    std::cout << "format\t" << typeid(*file).name() << '\n';
    if (auto* p = ref.audioProperties())
        std::cout << "length_ms\t" << p->lengthInMilliseconds() << "\nrate\t" << p->sampleRate()
                  << "\nchannels\t" << p->channels() << '\n';
    const TagLib::PropertyMap props = file->properties();
    for (const auto& [key, values] : props)
        Put("prop:" + key.to8Bit(true), values.toString("|"));
    // Written even when the list is empty, so the key is present for each file that opened.
    Put("unsupported", props.unsupportedData().toString("|"));
    // At most one branch runs, and a file of another class ends with the lines above. The
    // has...Tag() checks matter because TagLib may hand out a tag object for a tag the file on
    // disk does not have.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag()) DumpFrames("id3", mpeg->ID3v2Tag());
        if (mpeg->hasAPETag()) DumpApe(mpeg->APETag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        int i = 0;
        // Fields are type, MIME type, width x height x depth, colour count and byte size: a front
        // cover could read "flac:picture0", a tab, then "3|image/jpeg|500x500x24|0|20480".
        // Numbering starts at 0 in list order.
        for (auto* p : flac->pictureList())
            std::cout << "flac:picture" << i++ << '\t' << p->type() << '|' << p->mimeType().to8Bit(true)
                      << '|' << p->width() << 'x' << p->height() << 'x' << p->colorDepth() << '|'
                      << p->numColors() << '|' << p->data().size() << '\n';
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        if (ape->hasAPETag()) DumpApe(ape->APETag());
    } else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file)) {
        if (wv->hasAPETag()) DumpApe(wv->APETag());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        if (mpc->hasAPETag()) DumpApe(mpc->APETag());
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) DumpFrames("id3", aiff->tag());
    }
    return 0;
}

// Exit codes: 2 for a missing argument, 1 for a file that cannot be read, 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "--inventory") return argc < 3 ? 2 : Inventory(argv[2]);
    const std::string name = argv[1];
    // The length test keeps size() - 4 from wrapping below zero. The comparison is case-sensitive,
    // so only names ending in lower-case ".mp3" take the detailed path below.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mp3") != 0) return DumpOther(argv[1]);
    TagLib::MPEG::File file(argv[1], true, TagLib::AudioProperties::Accurate);
    if (!file.isValid()) return 1;
    if (auto* p = file.audioProperties()) {
        std::cout << "length_ms\t" << p->lengthInMilliseconds() << "\nbitrate\t" << p->bitrate()
                  << "\nsamplerate\t" << p->sampleRate() << "\nchannels\t" << p->channels() << '\n';
    }
    if (file.hasID3v2Tag()) {
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        std::cout << "version\t" << tag->header()->majorVersion() << '\n';
        std::string ids;
        for (auto* f : tag->frameList()) {
            const std::string id(f->frameID().data(), f->frameID().size());
            ids += (ids.empty() ? "" : ",") + id;
            // The user text frame derives from the plain text frame, so it has to be tested first;
            // otherwise the next branch would take it.
            if (auto* t = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(f)) {
                // The field list of this frame starts with the description, so the value is at
                // index 1: {"MOOD", "Calm"} prints "TXXX:MOOD" with "Calm". A frame with only a
                // description gives an empty value, and fields after the second are not printed.
                const auto fields = t->fieldList();
                Put("TXXX:" + t->description().to8Bit(true),
                    fields.size() > 1 ? fields[1] : TagLib::String());
            } else if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f)) {
                Put("T:" + id, t->fieldList().toString("/"));
            } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f)) {
                Put("COMM:" + c->description().to8Bit(true), c->text());
            } else if (auto* l = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(f)) {
                Put("USLT", l->text());
            } else if (auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(f)) {
                Put("WXXX", u->url());
            } else if (auto* p = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(f)) {
                std::cout << "POPM\t" << p->rating() << '\n';
            } else if (auto* a = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
                std::cout << "APIC\t" << a->mimeType().to8Bit(true) << '|' << int(a->type()) << '|'
                          << a->picture().size() << '\n';
            }
        }
        // Ids are collected before the casts, so a frame that matched no branch still shows up
        // here.
        std::cout << "frames\t" << ids << '\n';
    }
    if (file.hasAPETag()) {
        // Unlike DumpApe, this upper-cases the keys, joins values with "/" and marks non-text
        // items with a prefix of their own.
        for (const auto& [key, item] : file.APETag()->itemListMap()) {
            if (item.type() == TagLib::APE::Item::Text)
                Put("ape:" + key.upper().to8Bit(true), item.values().toString("/"));
            else
                std::cout << "ape-binary:" << key.upper().to8Bit(true) << '\t' << item.binaryData().size()
                          << '\n';
        }
    }
    if (file.hasID3v1Tag()) {
        TagLib::ID3v1::Tag* v1 = file.ID3v1Tag();
        Put("v1:title", v1->title());
        Put("v1:artist", v1->artist());
        Put("v1:album", v1->album());
        Put("v1:comment", v1->comment());
        Put("v1:genre", v1->genre());
        // TagLib reports a year or track that is not set as 0.
        std::cout << "v1:year\t" << v1->year() << "\nv1:track\t" << v1->track() << '\n';
    }
    return 0;
}
