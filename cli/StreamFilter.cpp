#include "cli/StreamFilter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/StopHandler.h"
#include "engine/TextRewriter.h"
#include "engine/Utf16Rewriter.h"
#include "run/FileRewriter.h"
#include "text/LineBreaks.h"
#include "text/PlainText.h"
#include "text/PlainTextReason.h"
#include "text/Utf16Text.h"

namespace morvella {

namespace {

constexpr std::size_t pieceSize = FileRewriter::pieceSize;

// The four bytes a UTF-32 little-endian text begins with; they begin a UTF-16 mark too.
bool beginsAsUtf32(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
}

} // namespace

StreamFilter::StreamFilter(int in, int out)
    : m_in(in), m_out(out), m_raw(std::make_unique_for_overwrite<char[]>(pieceSize)) {}

StreamFilter::Outcome StreamFilter::run(const std::vector<WordPairView>& pairs) {
    // A pipe gives what it has: the whole sample is gathered before it is judged.
    std::size_t have = 0;
    if (!readInto(0, plainTextSampleSize, have)) {
        return Outcome::ReadFailed;
    }
    const std::string_view start(m_raw.get(), have);
    m_reason = plainTextRefusal(start);
    if (!m_reason.empty()) {
        return Outcome::NotPlainText;
    }
    const TextEncoding encoding = detectEncoding(start);
    if (encoding == TextEncoding::Bytes) {
        return streamBytes(pairs, have);
    }
    // As a file that begins as UTF-32 is left as it is.
    if (beginsAsUtf32(start)) {
        return copyAsIs(have);
    }
    return streamUnits(pairs, have, encoding == TextEncoding::Utf16BE);
}

bool StreamFilter::readInto(std::size_t have, std::size_t want, std::size_t& got) {
    got = have;
    while (got < want) {
        const ssize_t n = ::read(m_in, m_raw.get() + got, want - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            m_reason = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        // Past the sample, a piece is whatever one read brings, as a file's read does.
        if (got >= plainTextSampleSize) {
            break;
        }
    }
    return true;
}

bool StreamFilter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_out, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            m_reason = std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// m_text through the rewriter and out; Done while the text goes on and no stop was asked for.
template <typename Rewriter> StreamFilter::Outcome StreamFilter::passOn(Rewriter& rewriter, bool end) {
    if (end) {
        rewriter.finish(m_text);
    } else {
        rewriter.feed(m_text);
    }
    if (!write(m_text)) {
        return Outcome::WriteFailed;
    }
    if (!end && stopFlagRaised()) {
        return Outcome::Stopped;
    }
    return Outcome::Done;
}

// 8-bit text: to the text form, through the pairs, out. Pair by pair, since bytes given out cannot
// be taken back, and a pass that shares one scan between pairs may have to start over.
StreamFilter::Outcome StreamFilter::streamBytes(const std::vector<WordPairView>& pairs, std::size_t have) {
    TextRewriter rewriter;
    rewriter.setPairs(pairs);
    rewriter.begin(PairByPair::Yes);
    LineBreakNormaliser normaliser;
    for (bool end = false; !end;) {
        if (have == 0 && !readInto(0, pieceSize, have)) {
            return Outcome::ReadFailed;
        }
        end = have == 0;
        if (normaliser.takeAsTheyAre(m_raw.get(), have)) {
            // Already CR LF: one copy, and no counting of the line breaks first.
            m_text.assign(m_raw.get(), have);
        } else {
            m_text.resize(LineBreakNormaliser::roomFor(m_raw.get(), have) + 2);
            m_text.resize(normaliser.feed(m_raw.get(), have, m_text.data()));
        }
        if (end) {
            char last[2];
            m_text.append(last, normaliser.finish(last));
        }
        have = 0;
        if (const Outcome outcome = passOn(rewriter, end); outcome != Outcome::Done) {
            return outcome;
        }
    }
    for (const std::uint64_t count : rewriter.counts()) {
        m_occurrences += count;
    }
    return Outcome::Done;
}

// A text with a UTF-16 mark: the mark, then its units through the pairs.
StreamFilter::Outcome StreamFilter::streamUnits(const std::vector<WordPairView>& pairs, std::size_t have,
                                                bool bigEndian) {
    Utf16Rewriter rewriter;
    rewriter.setPairs(pairs, bigEndian);
    rewriter.begin();
    if (!write(std::string_view(m_raw.get(), 2))) {
        return Outcome::WriteFailed;
    }
    std::size_t from = 2;
    for (bool end = false; !end;) {
        if (have == 0 && !readInto(0, pieceSize, have)) {
            return Outcome::ReadFailed;
        }
        end = have == 0;
        m_text.assign(m_raw.get() + from, have - from);
        have = 0;
        from = 0;
        if (const Outcome outcome = passOn(rewriter, end); outcome != Outcome::Done) {
            return outcome;
        }
    }
    for (const std::uint64_t count : rewriter.counts()) {
        m_occurrences += count;
    }
    return Outcome::Done;
}

StreamFilter::Outcome StreamFilter::copyAsIs(std::size_t have) {
    for (;;) {
        if (!write(std::string_view(m_raw.get(), have))) {
            return Outcome::WriteFailed;
        }
        if (!readInto(0, pieceSize, have)) {
            return Outcome::ReadFailed;
        }
        if (have == 0) {
            return Outcome::Done;
        }
    }
}

} // namespace morvella
