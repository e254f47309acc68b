// Tags and pictures carried from the input to the output through TagLib.
#pragma once

#include <sndfile.h>
#include <taglib/infotag.h>
#include <taglib/tpropertymap.h>

#include <string>
#include <vector>

namespace TagLib {
class File;
}

struct Picture {
    TagLib::String mime, description;
    int type = 3;
    TagLib::ByteVector data;
    // As FLAC and Vorbis comments state them; 0 where unknown (ID3).
    int width = 0, height = 0, depth = 0, colours = 0;
};

// What an input says about itself, as far as the output may carry it.
struct SourceTags {
    TagLib::PropertyMap properties;
    std::vector<Picture> pictures;
    TagLib::RIFF::Info::FieldListMap info;  // WAV's own, kept field by field
};

// Everything TagLib reads from `file`.
SourceTags tagsOf(TagLib::File* file);
// A regular file on `descriptor`, read again (not by its name, which may
// be another file's by now); `name` tells TagLib its kind.
SourceTags tagsOfFile(int descriptor, const std::string& name);
// An input read once (a pipe): what libsndfile found in that one read.
SourceTags tagsOfStream(SNDFILE* input);

// Writes what `outputFormat` (a libsndfile format) can hold into the
// finished output on `descriptor`, with `note` as the encoder setting. A
// tag the output cannot hold is dropped, and so are ReplayGain's, which
// measured the input's level; `dropped` says so where the user would
// expect them. False only when the output could not be saved.
bool writeTags(int descriptor, const std::string& name, int outputFormat, const SourceTags& tags,
               const std::string& note, std::string& dropped, std::string& error);
