#pragma once

#include <string>
#include <sys/stat.h>

namespace morvella {

enum class CarryOutcome {
    Carried,
    AttributeRefused, // an extended attribute could not be read or set; the mode is not set then
    ModeRefused,      // errno tells why
};

// Gives the new file fd what the file that info describes has: its owner and group, where
// attributesOf names that file its extended attributes (see carryExtendedAttributes), and its mode.
// The owner goes first, as changing it may clear the set-id bits and file capabilities that the
// attributes and the mode then restore; the mode last, as setting an ACL sets the group bits too.
// Where the owner may not be given away the group alone may still be kept, and where neither may,
// the new file stays this process's.
CarryOutcome carryAttributes(int fd, const struct stat& info, const std::string* attributesOf = nullptr);

// Gives the new file fd every extended attribute of the file at path that this process can see:
// POSIX ACLs (system.posix_acl_*), user.*, security.* and, for root, trusted.*. One it inherited
// from its folder (a default ACL) and the file lacks is taken off again. False where an attribute
// cannot be read or set: rather than lose it, a save writes the file where it lies.
bool carryExtendedAttributes(const std::string& path, int fd);

// Gives the new, still empty file fd the inode flags of the file at path that a new file does not
// inherit but may be given, read from source where that is open on the file; false where it
// cannot. Some flags can be set only while a file is empty. A file system without flags has
// nothing to carry; immutable and append-only files never get this far.
bool carryInodeFlags(const std::string& path, int source, int fd);

} // namespace morvella
