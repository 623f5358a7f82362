#pragma once

#include <string>

#include "text/Errors.h"

namespace morvella {

// "Unable to create backup file "<backup>": <reason>"
class BackupError : public StreamError {
public:
    BackupError(const std::string& backup, int error);
};

// The backup that saveBackup makes of path: the file that path's symbolic links lead to, with suffix
// appended.
std::string backupPath(const std::string& path, const std::string& suffix);

// Keeps the present bytes of the file at path (the file its symbolic links lead to) as that file's
// name plus suffix, with the file's mode and owner. The copy is written to a temporary file beside the
// backup and renamed over it, so an older backup is replaced whole or not at all. BackupError when any
// step fails; the file itself is never touched.
void saveBackup(const std::string& path, const std::string& suffix);

} // namespace morvella
