#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/FileStamp.h"
#include "files/ReadStream.h"

namespace morvella {

// What reading one file found.
struct TextRead {
    std::uint64_t bytesRead = 0;
    bool utf16 = false;             // begins with a UTF-16 mark and was read as it is
    bool lineBreaksChanged = false; // the text form differs from the bytes read
    FileStamp stamp;                // the file read, taken from the descriptor it was read from
};

// Reads files whole into a text buffer, bringing their line breaks to the text form on the way, a
// small piece at a time while it is in the cache: one pass over the bytes instead of a read, a
// count and a rewrite. The buffer and the reader's own pieces are reused from file to file.
class TextFileReader {
public:
    // Replaces text by the text form of the file's bytes (what loadLineList gives). FileOpenError
    // when the file cannot be opened or is a folder, ReadError when reading fails; text then holds
    // part of the file. Opening a pipe never waits for a writer.
    TextRead read(const std::string& path, std::string& text, const TextReadOptions& options = {});

private:
    void ensurePieces(std::size_t size);

    std::unique_ptr<char[]> m_in;
    std::unique_ptr<char[]> m_out; // room for the text form of a piece
    std::size_t m_pieceSize = 0;
};

} // namespace morvella
