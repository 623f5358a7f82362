#pragma once

#include <string>

namespace morvella {

// One step of a streamed rewrite: takes the text a piece at a time and gives out the bytes that
// are final, holding back what a later piece may still change.
class StreamStage {
public:
    virtual ~StreamStage() = default;
    // Forgets the text before.
    virtual void reset() = 0;
    // buf: the next bytes in; replaced by the bytes out that are final.
    virtual void push(std::string& buf) = 0;
    // buf: the last bytes in; replaced by all the bytes still to come out.
    virtual void finish(std::string& buf) = 0;
};

} // namespace morvella
