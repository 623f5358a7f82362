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
    // As push, for the first stage, whose bytes in are the text as read: the bytes in it would keep
    // back are moved to carry instead, and come back at the start of the next buf pushed, so that
    // a reader puts them there and reads the next bytes behind them rather than each piece being
    // copied behind them here.
    virtual void pushCarrying(std::string& buf, std::string& carry) {
        carry.clear();
        push(buf);
    }
    // buf: the last bytes in; replaced by all the bytes still to come out.
    virtual void finish(std::string& buf) = 0;
};

} // namespace morvella
