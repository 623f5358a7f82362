#pragma once

#include <string>
#include <sys/types.h>

namespace morvella {

// A hidden file beside a target, ".NAME.morvella-XXXXXX", that new bytes are written to before it is
// renamed over the target: the new file of a save and the copy of a backup. A name too long for
// the folder is cut to fit. Unless it has taken the target's place, it is removed when it goes out
// of scope, so that no trace stays.
class HiddenTemporary {
public:
    HiddenTemporary() = default;
    ~HiddenTemporary() { remove(); }
    HiddenTemporary(const HiddenTemporary&) = delete;
    HiddenTemporary& operator=(const HiddenTemporary&) = delete;

    // Creates the file beside target with mode (less the umask), open for reading too, and returns
    // its descriptor, which the caller closes; -1 with errno set where it cannot.
    int create(const std::string& target, mode_t mode);
    // Renames the file over target; false with errno set, and the file still here, where it fails.
    bool renameOver(const std::string& target);
    // Removes the file now, where there is one.
    void remove() noexcept;

    const std::string& path() const { return m_path; }

private:
    std::string m_path; // empty while there is no file
};

} // namespace morvella
