#pragma once

#include <cstddef>
#include <string>

#include "engine/StreamStage.h"
#include "text/LineBreaks.h"

namespace morvella {

// Brings the line breaks back to CR LF after a pair with CR or LF in its words. The text before
// that pair was a text form already, so where the pair replaced nothing this changes nothing.
class BreakStage final : public StreamStage {
public:
    void reset() override { m_normaliser = LineBreakNormaliser(); }
    void push(std::string& buf) override;
    void finish(std::string& buf) override;

private:
    static constexpr std::size_t part = 4096;
    LineBreakNormaliser m_normaliser;
    std::string m_out;
    char m_part[2 * part + 64];
};

} // namespace morvella
