#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextRewriter.h"
#include "engine/Utf16Rewriter.h"
#include "files/TextFileReader.h"
#include "run/ChangeCheck.h"
#include "run/PreparedFile.h"
#include "run/ReplaceRun.h"
#include "run/RunDiff.h"
#include "text/LineBreaks.h"

namespace morvella {

// Thrown inside the rewrite of a file that the run no longer wants.
struct Dropped {};

// Reads, rewrites and writes one file at a time, streamed from its bytes to its new file a piece at
// a time, in the encoding its start shows. The word list stays prepared and the buffers stay
// allocated from file to file. Never calls the host, so it may work on another thread.
class FileRewriter {
public:
    // The bytes read from a file at a time.
    static constexpr std::size_t pieceSize = std::size_t(256) << 10;

    // dropped, once set, stops a rewrite at its next piece with Dropped; facts, where given, is
    // shared by the run's saves.
    FileRewriter(const RunOptions& options, const std::atomic<bool>& dropped, SaveFacts* facts = nullptr);

    // Fills file (its path and pairs set) from source; failures end up in file's errors, Dropped
    // passes through.
    void rewrite(PreparedFile& file, ReadStream& source);

private:
    bool readPiece(ReadStream& source, std::size_t& have, std::string_view carry = {});
    std::size_t readSize(const ReadStream& source) const;
    void streamBytes(ReadStream& source, std::size_t have);
    void streamUnits(ReadStream& source, std::size_t have, bool bigEndian);
    void keepWhole(ReadStream& source);
    void settleOutcome(const std::vector<std::uint64_t>& counts);
    void settleDiff();
    // asRead: the bytes, and all given out before them, are those read at their places.
    void emit(std::string_view bytes, bool asRead = false);

    const RunOptions& m_options;
    const std::atomic<bool>& m_dropped;
    SaveFacts* m_facts;
    std::string m_text;       // the piece read, then rewritten
    std::string m_spare;      // its text form, where that is not the piece as read
    std::uint64_t m_read = 0; // bytes of the file read so far
    std::string m_carry;      // the bytes of the text the rewrite keeps back, to come before the next
    TextRewriter m_rewriter;
    std::shared_ptr<const PairsSnapshot> m_preparedFor; // the list m_rewriter holds
    Utf16Rewriter m_rewriter16;
    ChangeCheck m_check;
    RunDiff m_diff;
    PreparedFile* m_file = nullptr;
};

} // namespace morvella
