#include "render/library_calls.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

std::mutex& oneAtATime() {
    static std::mutex mutex;
    return mutex;
}

// The subject of the call this thread is in, if any.
thread_local const std::string* current = nullptr;

LibraryCallWitness witness = nullptr;

std::atomic<bool> shared{false};

void enter(const std::string* subject) {
    oneAtATime().lock();
    current = subject;
    if (witness) witness(subject);
}

}  // namespace

LibraryCall::LibraryCall(const std::string& subject) : subject_(subject) { enter(&subject_); }

LibraryCall::~LibraryCall() {
    if (witness) witness(nullptr);
    current = nullptr;
    oneAtATime().unlock();
}

LibraryWait::LibraryWait() : resumed_(current) {
    // Not announced as ended: a call that begins meanwhile is announced,
    // and what this one printed before is passed on first.
    if (!resumed_) return;
    current = nullptr;
    oneAtATime().unlock();
}

LibraryWait::~LibraryWait() {
    if (!resumed_) return;
    const int failure = errno;  // the system call's, for the caller
    enter(resumed_);
    errno = failure;
}

void shareLibraryCalls(bool given) { shared = given; }

bool libraryCallsShared() { return shared; }

void witnessLibraryCalls(LibraryCallWitness given) { witness = given; }
