#include "files/TextFileReader.h"

#include <algorithm>
#include <string_view>

#include "text/LineBreaks.h"
#include "text/TextBuffer.h"
#include "text/Utf16Text.h"

namespace morvella {

namespace {

// Large enough to keep the calls to read few, small enough to stay in the cache.
constexpr std::size_t largestPiece = std::size_t(64) << 10;
constexpr std::size_t smallestPiece = std::size_t(4) << 10;

// Appends n bytes, growing text into a buffer with room to spare when it must grow.
void appendBytes(std::string& text, const char* bytes, std::size_t n) {
    if (text.capacity() - text.size() < n) {
        reserveTextBuffer(text, 2 * (text.size() + n));
    }
    text.append(bytes, n);
}

} // namespace

void TextFileReader::ensurePieces(std::size_t size) {
    if (size <= m_pieceSize) {
        return;
    }
    m_in = std::make_unique_for_overwrite<char[]>(size);
    m_out = std::make_unique_for_overwrite<char[]>(2 * size + 64);
    m_pieceSize = size;
}

TextRead TextFileReader::read(const std::string& path, std::string& text, const TextReadOptions& options) {
    ReadStream file(path, options);
    // The size is only a hint: the file is read until the end of its data, however long that is.
    const auto hint = static_cast<std::size_t>(file.sizeHint());
    ensurePieces(
        std::clamp((hint + smallestPiece) / smallestPiece * smallestPiece, smallestPiece, largestPiece));
    text.clear();
    // Room for line breaks that grow and for longer replacements, so that most texts are rewritten
    // where they lie.
    reserveTextBuffer(text, hint + hint / 4 + smallestPiece);

    TextRead result;
    result.stamp = file.stamp();
    LineBreakNormaliser normaliser;
    bool decided = !options.keepUtf16;
    std::size_t held = 0; // bytes in the piece not yet passed on
    for (;;) {
        const std::size_t got = file.read(m_in.get() + held, m_pieceSize - held);
        held += got;
        result.bytesRead += static_cast<std::uint64_t>(got);
        const bool end = got == 0;
        if (!decided) {
            // The mark needs two bytes, which one read may not bring.
            if (held < 2 && !end) {
                continue;
            }
            result.utf16 = detectEncoding(std::string_view(m_in.get(), held)) != TextEncoding::Bytes;
            decided = true;
        }
        if (held != 0) {
            if (result.utf16) {
                appendBytes(text, m_in.get(), held);
            } else {
                appendBytes(text, m_out.get(), normaliser.feed(m_in.get(), held, m_out.get()));
            }
            held = 0;
        }
        if (end) {
            break;
        }
    }
    if (!result.utf16) {
        appendBytes(text, m_out.get(), normaliser.finish(m_out.get()));
        result.lineBreaksChanged = normaliser.changed();
    }
    return result;
}

} // namespace morvella
