/*
 * Feeds each buffer through the line-break normaliser, with finish marking the stream's end.
 */
#include "engine/BreakStage.h"

namespace morvella {

void BreakStage::push(std::string& buf) {
    m_normaliser.feedInPlace(buf, m_out, false);
}

void BreakStage::finish(std::string& buf) {
    m_normaliser.feedInPlace(buf, m_out, true);
}

} // namespace morvella
