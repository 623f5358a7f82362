#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvella {

// Writes all of bytes to fd, going on after short writes and interruptions. False with errno set
// where it fails; a write that takes nothing counts as a full disk.
bool writeAll(int fd, std::string_view bytes);

// Copies the bytes of in, from its start, to out at out's position: size of them, or with no size
// all of them up to in's end. The kernel copies them where the file systems allow it; otherwise they
// pass through a buffer here. False with errno set where it fails (EIO when in ends before size).
bool copyFromStart(int in, int out, std::optional<std::uint64_t> size = std::nullopt);

} // namespace morvella
