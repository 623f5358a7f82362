/*
 * Copies a file to its link-resolved name plus a suffix. saveBackup opens and checks the source,
 * fills a HiddenTemporary beside the backup, gives it the source's owner and mode, and renames it
 * over any older backup. Any failing step throws BackupError with errno, and the temporary is
 * unlinked as the exception unwinds.
 */
#include "files/Backup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/CarryAttributes.h"
#include "files/FileBytes.h"
#include "files/FileCloser.h"
#include "files/HiddenTemporary.h"

namespace morvella {

namespace {

std::string resolvedTarget(const std::string& path) {
    // The file exists (the run has just read it), so every link in its chain resolves.
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Where realpath fails, the path is kept as given, so the open below reports the error.
    if (!resolved) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

} // namespace

BackupError::BackupError(const std::string& backup, int error)
    : StreamError("Unable to create backup file \"" + backup + "\": " + std::strerror(error), backup, error,
                  std::string("cannot write the backup: ") + std::strerror(error)) {}

std::string backupPath(const std::string& path, const std::string& suffix) {
    return resolvedTarget(path) + suffix;
}

void saveBackup(const std::string& path, const std::string& suffix) {
    const std::string target = resolvedTarget(path);
    const std::string backup = target + suffix;
    auto fail = [&backup](int error) { throw BackupError(backup, error); };

    // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the type check below then
    // rejects anything but a regular file.
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        fail(errno);
    }
    FileCloser inCloser(in);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        fail(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(EINVAL);
    }

    // Readable by its owner only until its mode is set.
    HiddenTemporary temporary;
    const int out = temporary.create(backup, 0600);
    if (out < 0) {
        fail(errno);
    }
    FileCloser outCloser(out);
    if (!copyFromStart(in, out)) {
        fail(errno);
    }
    // No attributesOf is passed, so only the owner, group and mode are carried, and the 0600 mode
    // holds until the bytes are written.
    if (carryAttributes(out, info) != CarryOutcome::Carried) {
        fail(errno);
    }
    if (!outCloser.close()) {
        fail(errno);
    }
    if (!temporary.renameOver(backup)) {
        fail(errno);
    }
}

} // namespace morvella
