#pragma once

#include <cstddef>
#include <string>

#include "engine/StreamStage.h"
#include "text/LineBreaks.h"

namespace morvella {

// Brings the line breaks back to CR LF after a pair with CR or LF in its words. The text before
// that pair was a text form already, so where the pair replaced nothing this changes nothing, and
// copies nothing either.
class BreakStage final : public StreamStage {
public:
    void reset() override { m_normaliser = LineBreakNormaliser(); }
    void push(std::string& buf) override;
    void finish(std::string& buf) override;

private:
    LineBreakNormaliser m_normaliser;
    std::string m_out;
};

} // namespace morvella
