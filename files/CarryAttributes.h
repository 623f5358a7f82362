#pragma once

#include <string>
#include <sys/stat.h>

namespace morvella {

class SaveFacts;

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
// facts, where given, spares listing the new file's own attributes in a folder known to give none.
CarryOutcome carryAttributes(int fd, const struct stat& info, const std::string* attributesOf = nullptr,
                             SaveFacts* facts = nullptr);

// Gives the new file fd every extended attribute of the file at path that this process can see:
// POSIX ACLs (system.posix_acl_*), user.*, security.* and, for root, trusted.*. One it inherited
// from its folder (a default ACL) and the file lacks is taken off again. False where an attribute
// cannot be read or set: rather than lose it, a save writes the file where it lies. Where the file
// has none and facts knows that new files in its folder come with none, the new file is not listed;
// otherwise facts learns what it came with.
bool carryExtendedAttributes(const std::string& path, int fd, SaveFacts* facts = nullptr);

// The inode flags of a file, read once: to tell whether it may be written and to carry them.
struct InodeFlags {
    bool known = false; // the file system has flags and they could be read
    int value = 0;
};

// The flags of the file at path, read from source where that is open on the file.
InodeFlags readInodeFlags(const std::string& path, int source);

// Gives the new, still empty file fd those of the flags wanted that a new file does not inherit but
// may be given; false where it cannot. Some flags can be set only while a file is empty. A file
// system without flags has nothing to carry; immutable and append-only files never get this far.
bool carryInodeFlags(const InodeFlags& wanted, int fd);

} // namespace morvella
