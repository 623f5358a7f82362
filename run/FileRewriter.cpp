#include "run/FileRewriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/Utf16Text.h"
#include "run/RunJournal.h"

namespace morvella {

namespace {

// The four bytes a UTF-32 little-endian text begins with; they begin a UTF-16 mark too.
bool beginsAsUtf32(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
}

bool noneReplaced(const std::vector<std::uint64_t>& counts) {
    return std::all_of(counts.begin(), counts.end(), [](std::uint64_t count) { return count == 0; });
}

} // namespace

FileRewriter::FileRewriter(const RunOptions& options, const std::atomic<bool>& dropped, SaveFacts* facts)
    : m_options(options), m_dropped(dropped), m_facts(facts), m_diff(options.diffLimits) {}

void FileRewriter::rewrite(PreparedFile& file, ReadStream& source) {
    m_file = &file;
    file.stamp = source.stamp();
    // The journal is told of a save only as it is committed, on the run's own thread.
    file.output.aim(file.path, file.stamp, source.descriptor(), m_options.sync,
                    m_options.dryRun ? nullptr : m_options.journal, m_facts);
    try {
        // Enough of the start to tell the encoding from its mark; the bytes are read straight into
        // the text the pairs are applied to.
        m_read = 0;
        const std::size_t want = readSize(source);
        m_text.resize(want);
        std::size_t have = 0;
        for (std::size_t got = 1; have < 4 && got != 0; have += got) {
            got = source.read(m_text.data() + have, want - have);
        }
        m_read = have;
        m_text.resize(have);
        file.output.discard();
        const TextEncoding encoding = detectEncoding(m_text);
        if (encoding == TextEncoding::Bytes) {
            streamBytes(source, have);
        } else if (beginsAsUtf32(m_text)) {
            keepWhole(source);
        } else {
            streamUnits(source, have, encoding == TextEncoding::Utf16BE);
        }
        file.output.flush();
    } catch (const Dropped&) {
        throw;
    } catch (...) {
        file.readError = std::current_exception();
        file.output.discard();
    }
    m_file = nullptr;
}

// The next piece in m_text, unless have bytes of it are there already, behind the carry bytes
// first; true, with no bytes read, at the end of the file. Dropped once the run no longer wants
// this file.
bool FileRewriter::readPiece(ReadStream& source, std::size_t& have, std::string_view carry) {
    if (m_dropped.load(std::memory_order_relaxed) ||
        (m_options.abandon != nullptr && m_options.abandon->load(std::memory_order_relaxed))) {
        throw Dropped{};
    }
    if (have != 0) {
        have = 0;
        return false;
    }
    // Only what the rewrite of the piece before took off its end is cleared again here.
    const std::size_t want = readSize(source);
    m_text.resize(carry.size() + want);
    if (!carry.empty()) {
        std::memcpy(m_text.data(), carry.data(), carry.size());
    }
    const std::size_t got = source.read(m_text.data() + carry.size(), want);
    m_text.resize(carry.size() + got);
    m_read += got;
    return got == 0;
}

// The bytes to ask for next: the rest of the file as large as it was when opened, and one byte more
// to see its end at once, at most a piece (a whole piece where it has grown since; the save finds
// that out). Where the text buffer is smaller, only the bytes asked for are cleared first: a small
// file's read does not clear a whole piece.
std::size_t FileRewriter::readSize(const ReadStream& source) const {
    const std::uint64_t hint = source.sizeHint();
    return hint >= m_read ? static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, hint - m_read + 1))
                          : pieceSize;
}

// 8-bit text: its bytes to the text form, then through the pairs, then out, a piece at a time.
void FileRewriter::streamBytes(ReadStream& source, std::size_t have) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    // A snapshot stands for one list: its words are compared only when the list is another one.
    if (m_preparedFor != m_file->pairs) {
        m_rewriter.setPairs(pairs);
        m_preparedFor = m_file->pairs;
    }
    PairByPair mode = PairByPair::No;
    LineBreakNormaliser normaliser;
    for (;;) {
        try {
            m_rewriter.begin(mode, m_options.keepLineBreaks ? LineBreakMode::Keep : LineBreakMode::CrLf);
            m_check.begin(pairs, source.descriptor());
            if (m_options.diff) {
                m_diff.begin();
            }
            normaliser = LineBreakNormaliser();
            m_carry.clear();
            bool end = false;
            // Whether every byte given out so far is the byte read at its place: no pair has
            // replaced anything yet and the line breaks were as read.
            bool asRead = true;
            // Once the new bytes cannot be written, the rest of the file is not worth reading.
            while (!end && !m_file->output.failure()) {
                // The bytes the rewrite kept back of the text so far come first, as they were.
                const std::size_t carried = m_carry.size();
                end = readPiece(source, have, m_carry);
                if (!m_options.keepLineBreaks) {
                    normaliser.feedInPlace(m_text, m_spare, end, carried);
                }
                const std::string_view fresh = std::string_view(m_text).substr(carried);
                if (m_options.diff) {
                    m_diff.before(fresh);
                }
                m_check.input(fresh);
                if (end) {
                    m_rewriter.finish(m_text);
                } else {
                    m_rewriter.feed(m_text, m_carry);
                }
                if (m_options.diff) {
                    m_diff.after(m_text);
                }
                asRead = asRead && !normaliser.changed() && noneReplaced(m_rewriter.counts());
                emit(m_text, asRead);
            }
            break;
        } catch (const StartOverPairByPair&) {
            // Replacements reach back across the places where the text was cut, into bytes given
            // out already, which are void: their new file goes, or the file would get the first
            // attempt and then the second, and the text is done again pair by pair, which never
            // starts over, into a new file made afresh from the first byte.
            mode = PairByPair::Yes;
            source.rewind();
            m_read = 0;
            have = 0;
            m_file->output.discard();
        }
    }
    m_file->outcome.lineBreaksChanged = normaliser.changed();
    settleOutcome(m_rewriter.counts());
}

// The file's diff, once its texts have ended and its outcome is known.
void FileRewriter::settleDiff() {
    if (!m_options.diff) {
        return;
    }
    m_file->diff = m_diff.finish();
    m_file->diff.lineBreaksOnly = m_file->outcome.changed && m_file->diff.changedLines == 0;
}

// The counts and whether the bytes written differ from the bytes read, from what the pass saw.
void FileRewriter::settleOutcome(const std::vector<std::uint64_t>& counts) {
    FileOutcome& outcome = m_file->outcome;
    outcome.occurrencesPerPair = counts;
    outcome.occurrences = 0;
    for (const std::uint64_t count : counts) {
        outcome.occurrences += count;
    }
    outcome.changed = m_check.changed(counts, outcome.lineBreaksChanged);
    settleDiff();
}

// A text with a UTF-16 mark: its units, after the mark, streamed through the pairs as units.
void FileRewriter::streamUnits(ReadStream& source, std::size_t have, bool bigEndian) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    m_rewriter16.setPairs(pairs, bigEndian, m_options.keepLineBreaks);
    m_rewriter16.begin();
    m_check.begin(pairs, source.descriptor());
    if (m_options.diff) {
        // The diff shows the text decoded, its line breaks as the rewriter brings them.
        m_diff.begin(bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE, !m_options.keepLineBreaks);
    }
    const std::string mark = m_text.substr(0, 2);
    m_check.input(mark);
    emit(mark);
    m_text.erase(0, mark.size());
    have -= mark.size();
    for (bool end = false; !end && !m_file->output.failure();) {
        end = readPiece(source, have);
        if (m_options.diff) {
            m_diff.before(m_text);
        }
        m_check.input(m_text);
        if (end) {
            m_rewriter16.finish(m_text);
        } else {
            m_rewriter16.feed(m_text);
        }
        if (m_options.diff) {
            m_diff.after(m_text);
        }
        emit(m_text);
    }
    m_file->outcome.lineBreaksChanged = m_rewriter16.lineBreaksChanged();
    settleOutcome(m_rewriter16.counts());
}

// A text that begins as UTF-32 stays as it is: taken as UTF-16, it would have its line breaks cut
// in half; taken as bytes, it would get 8-bit ones. Either corrupts it.
void FileRewriter::keepWhole(ReadStream& source) {
    std::string bytes = m_text;
    for (std::size_t have = 0; !readPiece(source, have);) {
        bytes += m_text;
    }
    m_file->outcome.occurrencesPerPair.assign(m_file->pairs->views().size(), 0);
    m_file->outcome.occurrences = 0;
    m_file->outcome.changed = false;
    m_file->diff = FileDiff();
    // Nothing of it changes.
    m_check.begin({}, -1);
    emit(bytes);
}

void FileRewriter::emit(std::string_view bytes, bool asRead) {
    if (bytes.empty()) {
        return;
    }
    m_check.output(bytes, asRead);
    if (!m_options.dryRun) {
        m_file->output.append(bytes, asRead);
    }
}

} // namespace morvella
