#pragma once

#include <cstddef>
#include <string>

namespace morvella {

// Gives text room for at least capacity bytes, keeping its contents. A buffer that must grow is
// replaced by one with room to spare, backed by transparent huge pages where the system offers
// them: touching a fresh 4 KiB page costs far more than filling it, so large texts live in few
// buffers of huge pages that are kept and reused rather than allocated again.
void reserveTextBuffer(std::string& text, std::size_t capacity);

} // namespace morvella
