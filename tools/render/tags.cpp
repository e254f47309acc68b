/*
 * Carries an input's tags over to the rendered output through TagLib. tagsOf, tagsOfFile and
 * tagsOfStream gather properties, pictures and, for WAV, the RIFF INFO fields into a SourceTags;
 * writeTags removes the input's encoder and level tags, picks a saver by the output's libsndfile
 * container type, and writes `note` into that format's encoder field. A saver answers true when
 * TagLib cannot read the output as its format, so an untaggable file is not an error. Failure
 * comes from TagLib's save() or from the TagStream's first failed write, and `dropped` tells what
 * was left out.
 */
#include "render/tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <memory>

#include "render/tag_stream.h"

namespace {

// Only APIC frames that are attached-picture frames are kept; ID3 gives no size or colour data, so
// those Picture fields keep their defaults.
void picturesFromId3(const TagLib::ID3v2::Tag* tag, std::vector<Picture>& pictures) {
    if (!tag) return;
    for (const auto* frame : tag->frameList("APIC")) {
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic) pictures.push_back({apic->mimeType(), apic->description(), int(apic->type()), apic->picture()});
    }
}

void picturesFromFlac(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<Picture>& pictures) {
    for (const auto* picture : list)
        pictures.push_back({picture->mimeType(), picture->description(), int(picture->type()), picture->data(),
                            picture->width(), picture->height(), picture->colorDepth(), picture->numColors()});
}

// The picture is made with new; the caller passes it to an addPicture, which takes it over.
TagLib::FLAC::Picture* flacPicture(const Picture& picture) {
    auto* made = new TagLib::FLAC::Picture;
    made->setMimeType(picture.mime);
    made->setDescription(picture.description);
    made->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
    made->setData(picture.data);
    made->setWidth(picture.width);
    made->setHeight(picture.height);
    made->setColorDepth(picture.depth);
    made->setNumColors(picture.colours);
    return made;
}

// RIFF INFO's fields for the common tags.
constexpr struct {
    // Used only when the input had no INFO chunk, to fill INFO from the common properties.
    const char* field;
    const char* property;
} kInfoFields[] = {{"INAM", "TITLE"},     {"IART", "ARTIST"},      {"IPRD", "ALBUM"},   {"ICMT", "COMMENT"},
                   {"IGNR", "GENRE"},     {"ICRD", "DATE"},        {"ITRK", "TRACKNUMBER"}, {"ICOP", "COPYRIGHT"}};

// ReplayGain's tags (and Opus's R128 gains) measured the input's level,
// which the crossfeed has changed.
bool measuresLevel(const TagLib::String& key) {
    // The caller upper-cases the key, so the prefixes match in any case.
    return key.startsWith("REPLAYGAIN_") || key.startsWith("R128_");
}

// Drops the level measurements; says so when there were any.
void dropLevelMeasurements(TagLib::PropertyMap& properties, std::string& dropped) {
    // Keys are gathered first and erased afterwards, as erasing while iterating the map would
    // invalidate the loop's iterator.
    TagLib::StringList keys;
    for (const auto& property : properties)
        if (measuresLevel(property.first.upper())) keys.append(property.first);
    for (const auto& key : keys) properties.erase(key);
    if (!keys.isEmpty())
        dropped = "ReplayGain tags not copied, as the crossfeed changed the level; measure the output again "
                  "(loudgain, say)";
}

void id3Pictures(TagLib::ID3v2::Tag* tag, const std::vector<Picture>& pictures) {
    for (const auto& picture : pictures) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType(picture.mime);
        frame->setDescription(picture.description);
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
        frame->setPicture(picture.data);
        tag->addFrame(frame);
    }
}

// Any existing TSSE frame goes first, so the output has just one note.
void id3Note(TagLib::ID3v2::Tag* tag, const std::string& note) {
    tag->removeFrames("TSSE");
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TSSE", TagLib::String::UTF8);
    frame->setText(TagLib::String(note, TagLib::String::UTF8));
    tag->addFrame(frame);
}

void id3All(TagLib::ID3v2::Tag* tag, const SourceTags& tags, const std::string& note) {
    tag->setProperties(tags.properties);
    id3Pictures(tag, tags.pictures);
    id3Note(tag, note);
}

// With `pictures` false the comment gets none, as FLAC keeps pictures in blocks of its own;
// addField's last argument replaces any ENCODER already there.
void xiph(TagLib::Ogg::XiphComment* comment, const SourceTags& tags, bool pictures, const std::string& note) {
    comment->setProperties(tags.properties);
    if (pictures)
        for (const auto& picture : tags.pictures) comment->addPicture(flacPicture(picture));
    comment->addField("ENCODER", TagLib::String(note, TagLib::String::UTF8), true);
}

// Audio properties are not read (the last argument), as only the tags are needed.
bool saveFlac(TagLib::IOStream* stream, const SourceTags& tags, const std::string& note) {
    TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return true;
    xiph(file.xiphComment(true), tags, false, note);
    for (const auto& picture : tags.pictures) file.addPicture(flacPicture(picture));
    return file.save();
}

// The unique_ptr owns whichever file was made; `comment` is that file's tag, valid while the file
// lives.
bool saveOgg(TagLib::IOStream* stream, bool opus, const SourceTags& tags, const std::string& note) {
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
    if (opus) {
        auto* made = new TagLib::Ogg::Opus::File(stream, false);
        file.reset(made);
        comment = made->tag();
    } else {
        auto* made = new TagLib::Ogg::Vorbis::File(stream, false);
        file.reset(made);
        comment = made->tag();
    }
    if (!file->isValid() || !comment) return true;
    xiph(comment, tags, true, note);
    return file->save();
}

bool saveMpeg(TagLib::IOStream* stream, const SourceTags& tags, const std::string& note) {
    TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return true;
    id3All(file.ID3v2Tag(true), tags, note);
    // Only an ID3v2 tag is written, and other tag kinds in the file are removed.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
}

// TagLib does not read RF64 as WAV, so an RF64 output is left untagged; `dropped` says so only
// when there was something to copy.
bool saveWav(TagLib::IOStream* stream, const SourceTags& tags, const std::string& note, std::string& dropped) {
    TagLib::RIFF::WAV::File file(stream, false);
    if (!file.isValid()) {
        if (!tags.properties.isEmpty() || !tags.pictures.empty() || !tags.info.isEmpty())
            dropped = "tags are not copied into RF64";
        return true;
    }
    TagLib::RIFF::Info::Tag* infoTag = file.InfoTag();
    const TagLib::PropertyMap& properties = tags.properties;
    // Without an INFO chunk in the input, INFO is filled from the properties through kInfoFields;
    // otherwise the input's INFO is copied field for field.
    if (tags.info.isEmpty()) {
        for (const auto& pair : kInfoFields) {
            const auto found = properties.find(pair.property);
            if (found != properties.end()) infoTag->setFieldText(pair.field, found->second.toString());
        }
    } else {
        for (const auto& field : tags.info) infoTag->setFieldText(field.first, field.second);
    }
    infoTag->setFieldText("ISFT", TagLib::String(note, TagLib::String::UTF8));
    // An ID3 chunk only where the input had more than INFO holds.
    if (!tags.pictures.empty() || tags.info.isEmpty()) id3All(file.ID3v2Tag(), tags, note);
    return file.save();
}

bool saveAiff(TagLib::IOStream* stream, const SourceTags& tags, const std::string& note) {
    TagLib::RIFF::AIFF::File file(stream, false);
    if (!file.isValid()) return true;
    id3All(file.tag(), tags, note);
    return file.save();
}

}  // namespace

// The first cast that matches picks the format. FLAC gathers both its own picture blocks and any
// ID3 pictures; Vorbis and Opus take pictures from their comment.
SourceTags tagsOf(TagLib::File* file) {
    SourceTags tags;
    tags.properties = file->properties();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        picturesFromFlac(flac->pictureList(), tags.pictures);
        if (flac->hasID3v2Tag()) picturesFromId3(flac->ID3v2Tag(), tags.pictures);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag()) picturesFromId3(mpeg->ID3v2Tag(), tags.pictures);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) picturesFromId3(wav->ID3v2Tag(), tags.pictures);
        // The whole INFO map is kept, so fields outside kInfoFields reach the output too.
        if (wav->hasInfoTag()) tags.info = wav->InfoTag()->fieldListMap();
        // WAV's properties come from its ID3 chunk alone.
        if (tags.properties.isEmpty() && wav->hasInfoTag()) tags.properties = wav->InfoTag()->properties();
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) picturesFromId3(aiff->tag(), tags.pictures);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        picturesFromFlac(vorbis->tag()->pictureList(), tags.pictures);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        picturesFromFlac(opus->tag()->pictureList(), tags.pictures);
    }
    return tags;
}

// Read-only, and without audio properties; a file TagLib does not recognise gives empty tags.
SourceTags tagsOfFile(int descriptor, const std::string& name) {
    TagStream stream(descriptor, name, true);
    TagLib::FileRef source(&stream, false);
    if (source.isNull()) return {};
    return tagsOf(source.file());
}

// Only the strings libsndfile reports are gathered; missing or empty ones are skipped, and no
// pictures are gathered.
SourceTags tagsOfStream(SNDFILE* input) {
    static const struct {
        int kind;
        const char* key;
    } kStrings[] = {{SF_STR_TITLE, "TITLE"},     {SF_STR_ARTIST, "ARTIST"},   {SF_STR_ALBUM, "ALBUM"},
                    {SF_STR_DATE, "DATE"},       {SF_STR_TRACKNUMBER, "TRACKNUMBER"}, {SF_STR_GENRE, "GENRE"},
                    {SF_STR_COMMENT, "COMMENT"}, {SF_STR_COPYRIGHT, "COPYRIGHT"}, {SF_STR_LICENSE, "LICENSE"}};
    SourceTags tags;
    for (const auto& string : kStrings) {
        const char* text = sf_get_string(input, string.kind);
        if (text && *text) tags.properties.insert(string.key, TagLib::String(text, TagLib::String::UTF8));
    }
    return tags;
}

bool writeTags(int descriptor, const std::string& name, int outputFormat, const SourceTags& source,
               const std::string& note, std::string& dropped, std::string& error) {
    // A copy, so the caller's tags stay as they were.
    SourceTags tags = source;
    // The input's encoder named what made the input, not this output.
    tags.properties.erase("ENCODING");
    tags.properties.erase("ENCODER");
    tags.info.erase("ISFT");
    std::string measurements;
    dropLevelMeasurements(tags.properties, measurements);

    TagStream stream(descriptor, name);
    bool saved = true;
    switch (outputFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: saved = saveFlac(&stream, tags, note); break;
    case SF_FORMAT_OGG:
        saved = saveOgg(&stream, (outputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS, tags, note);
        break;
    case SF_FORMAT_MPEG: saved = saveMpeg(&stream, tags, note); break;
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: saved = saveWav(&stream, tags, note, dropped); break;
    case SF_FORMAT_AIFF: saved = saveAiff(&stream, tags, note); break;
    // No tags are written, so no ReplayGain message either.
    default: measurements.clear(); break;  // no tags in this format
    }
    // A saver's own message, such as RF64's, comes before the ReplayGain one.
    if (dropped.empty()) dropped = measurements;
    // TagLib's save() and the stream's record of failed writes must both show success.
    if (saved && stream.error() == 0) return true;
    error = "cannot write its tags";
    if (stream.error()) error += std::string(": ") + std::strerror(stream.error());
    return false;
}
