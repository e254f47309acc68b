/*
 * Writes outputs through a uniquely named temporary file beside the destination, which is renamed
 * into place only after it has been synced. checkOutputTarget settles what may be written before
 * any work starts. TemporaryFile::create claims a cleanup slot before it opens the name
 * exclusively. commit syncs and closes the file, renames it (refusing an existing destination
 * unless replacing) and then syncs the folder, while discard undoes whatever create left behind.
 * staleTemporaries finds leftovers by the prefix that temporaryBase builds, so the two must share
 * one naming scheme.
 */
#include "render/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/paths.h"
#include "render/signal_cleanup.h"

namespace {

constexpr char kPartTag[] = ".part-";
constexpr std::size_t kUniqueLength = 6;

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// ".NAME.part-" for `path`, NAME cut (at a character's start) so that the
// temporary name fits the folder's limit, however long the destination's.
std::string temporaryBase(const std::string& path) {
    long limit = pathconf(directoryOf(path).c_str(), _PC_NAME_MAX);
    // A failing or indeterminate pathconf falls back to 255 bytes.
    if (limit <= 0) limit = 255;
    std::string base = baseOf(path);
    // The room left for NAME is the limit minus the leading dot, ".part-" (6 bytes) and 6 random
    // letters: with a limit of 255, that is 255−1−6−6 = 242 bytes.
    const std::size_t room = std::size_t(limit) - 1 - (sizeof kPartTag - 1) - kUniqueLength;
    if (base.size() > room) {
        base.resize(room);
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xc0) == 0x80) base.pop_back();
        if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xc0) base.pop_back();
    }
    return "." + base + kPartTag;
}

std::string uniqueSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kUniqueLength];
    // A failed or short getrandom falls back to rand(). Each byte is reduced modulo 62 to pick a
    // letter or digit.
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        for (std::size_t i = 0; i < kUniqueLength; ++i) random[i] = static_cast<unsigned char>(std::rand());
    std::string suffix;
    for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

// fsync, where the file system keeps anything to sync.
bool synchronised(int descriptor) {
    // EINTR is retried. EINVAL or EOPNOTSUPP means the descriptor has nothing to sync and counts
    // as success.
    while (fsync(descriptor) != 0) {
        if (errno == EINVAL || errno == EOPNOTSUPP) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

bool renameInPlace(const std::string& from, const std::string& to, bool replace) {
    if (replace) return rename(from.c_str(), to.c_str()) == 0;
    // RENAME_NOREPLACE fails with EEXIST when the destination exists. EINVAL or ENOSYS means the
    // kernel or file system lacks it, so the code falls through to the check below.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Some file systems cannot refuse atomically; check, then rename.
    if (fileExists(to)) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool checkOutputTarget(const std::string& path, bool force, std::string& target, std::string& error) {
    target = path;
    struct stat link {};
    // A path that lstat cannot find is treated as free, and target stays the path as given.
    if (lstat(path.c_str(), &link) != 0) return true;
    struct stat status {};
    // lstat succeeded but stat failed, so the path is a link whose target is missing.
    if (stat(path.c_str(), &status) != 0) {
        error = "is a link to nothing";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string("is ") + kindOf(status.st_mode) + (S_ISLNK(link.st_mode) ? " (through a link)" : "") +
                "; only regular files are replaced";
        return false;
    }
    if (!force) {
        error = "already exists (use --force to replace it)";
        return false;
    }
    // With force, a link resolves to the file it names, so the rename replaces that file and
    // leaves the link itself in place.
    if (S_ISLNK(link.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = std::strerror(errno);
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    return true;
}

std::vector<std::string> staleTemporaries(const std::string& path) {
    std::vector<std::string> found;
    const std::string directory = directoryOf(path);
    const std::string prefix = temporaryBase(path);
    DIR* listing = opendir(directory.c_str());
    if (!listing) return found;
    // Matches by prefix only. A bare file name yields bare entry names, and any other path yields
    // directory + "/" + entry, so results keep the form the caller used.
    while (const dirent* entry = readdir(listing))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            found.push_back((directory == "." && path.find('/') == std::string::npos ? "" : directory + "/") +
                            entry->d_name);
    closedir(listing);
    return found;
}

bool TemporaryFile::create(const std::string& destination, std::string& error) {
    discard();
    const std::string directory = directoryOf(destination);
    const std::string prefix = directory + "/" + temporaryBase(destination);
    // The name is held for the signal cleanup before the file exists, so
    // that no moment leaves a file a signal would not remove.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = prefix + uniqueSuffix();
        slot_ = claimSlot(name_);
        // O_EXCL creates a new file rather than opening an existing one with the same name.
        descriptor_ = open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) return true;
        const int reason = errno;
        releaseSlot(slot_);
        slot_ = -1;
        name_.clear();
        if (reason != EEXIST) {
            error = "cannot create a file in " + directory + ": " + std::strerror(reason);
            return false;
        }
    }
    error = "cannot create a file in " + directory + ": no free temporary name";
    return false;
}

bool TemporaryFile::commit(const std::string& destination, bool replace, std::string& error) {
    // On the disk before it has the name: a power cut after the rename then
    // leaves the whole new file or, with --force, the whole old one.
    const bool synced = synchronised(descriptor_);
    // open's errno is saved before close can overwrite it, so the error below reports fsync's
    // failure if the sync failed, and close's otherwise.
    const int failure = errno;
    const int closed = close(descriptor_);
    descriptor_ = -1;
    if (!synced || closed != 0) {
        error = std::string("cannot write: ") + std::strerror(synced ? errno : failure);
        discard();
        return false;
    }
    if (!renameInPlace(name_, destination, replace)) {
        error = errno == EEXIST ? "already exists (use --force to replace it)"
                                : std::string("cannot rename into place: ") + std::strerror(errno);
        discard();
        return false;
    }
    // name_ is cleared after the rename so that neither discard nor the signal cleanup removes the
    // file now living under the destination's name.
    releaseSlot(slot_);
    slot_ = -1;
    name_.clear();
    // And the rename itself.
    const int folder = open(directoryOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool recorded = folder >= 0 && synchronised(folder);
    if (!recorded) error = std::string("written, but its folder cannot be synced: ") + std::strerror(errno);
    if (folder >= 0) close(folder);
    return recorded;
}

// A second call finds the descriptor at −1 and the name empty, so it does nothing; the destructor
// relies on this after commit or an earlier discard.
void TemporaryFile::discard() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (name_.empty()) return;
    unlink(name_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    name_.clear();
}
