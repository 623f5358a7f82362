#include "engine/BreakStage.h"

#include <algorithm>

namespace morvella {

void BreakStage::push(std::string& buf) {
    // A part at a time through a small buffer, rather than clearing room for twice the piece.
    m_out.clear();
    m_out.reserve(2 * buf.size() + 2);
    for (std::size_t at = 0; at < buf.size(); at += part) {
        const std::size_t n = std::min(part, buf.size() - at);
        m_out.append(m_part, m_normaliser.feed(buf.data() + at, n, m_part));
    }
    buf.swap(m_out);
}

void BreakStage::finish(std::string& buf) {
    push(buf);
    buf.append(m_part, m_normaliser.finish(m_part));
}

} // namespace morvella
