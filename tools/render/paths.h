// Small helpers on file names and the files they name.
#pragma once

#include <string>

// "." for a name without a folder.
std::string directoryOf(const std::string& path);
std::string baseOf(const std::string& path);
// Lower-case extension of a file name, "" when it has none.
std::string extensionOf(const std::string& path);
std::string lowered(std::string text);

bool sameFile(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);

// A path as messages name it: "-" is standard input.
std::string shownName(const std::string& path);

// The command that brings what ffmpeg reads through this renderer, with the
// listener's own names quoted for a shell and the renderer as it was
// started, so that a message's advice runs as typed: ffmpeg -i 'in.m4a'
// OPTIONS -f wav - | ./crossfeed-render - 'out.wav'. An empty output reads
// OUTPUT.
void rememberProgramPath(const char* started);
std::string throughFfmpeg(const std::string& input, const std::string& ffmpegOptions, const std::string& output);
