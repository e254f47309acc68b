// Calls into libsndfile and the decoders under it that must not overlap:
// every libsndfile open writes globals (the error of a failed open, the
// seed of its files' ids), and some readers (libmpg123, libsndfile's MIDI
// sample dump reader) print what they meet. Such calls run one at a time,
// each announced with the file it works on, so that what it prints can be
// said to be of that file.
//
// No call holds up the others while it waits for a disk or a pipe: what it
// reads and writes goes through callbacks of ours (render/input.cpp,
// render/sink.cpp) that step out of the call for each system call, and a
// stream reaches libsndfile only once enough of it has arrived
// (render/stream_pump.h).
#pragma once

#include <string>

class LibraryCall {
public:
    explicit LibraryCall(const std::string& subject);
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

private:
    std::string subject_;
};

// Around a system call made from inside a library call: the call is left
// for the time being, so that others may run, and taken up again after.
// Does nothing outside a library call.
class LibraryWait {
public:
    LibraryWait();
    ~LibraryWait();
    LibraryWait(const LibraryWait&) = delete;
    LibraryWait& operator=(const LibraryWait&) = delete;

private:
    const std::string* resumed_ = nullptr;
};

// Whether calls may come from several threads at once (a folder rendered
// with more than one job): only then does a call that reads a stream wait
// outside for what it will read, since alone it holds up no one.
void shareLibraryCalls(bool shared);
bool libraryCallsShared();

// Told the subject when a call begins or is taken up again, and null once
// it has ended (after everything the call printed has been passed on).
// Nothing by default.
using LibraryCallWitness = void (*)(const std::string* subject);
void witnessLibraryCalls(LibraryCallWitness witness);
