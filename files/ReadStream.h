#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/FileStamp.h"

namespace morvella {

// How a ReadStream, and a TextFileReader through it, takes a file.
struct TextReadOptions {
    // A file that begins with a UTF-16 mark is read as it is: its line breaks are units, not bytes.
    bool keepUtf16 = false;
    // Anything but a regular file (a pipe, a device) fails to open.
    bool regularOnly = false;
};

// One file opened for reading, for a caller that takes its bytes a piece at a time.
class ReadStream {
public:
    // Opens path as TextFileReader::read does: FileOpenError when it cannot be opened or is a
    // folder (or, with regularOnly, anything but a regular file). Never waits for a pipe's writer.
    ReadStream(const std::string& path, const TextReadOptions& options = {});
    ReadStream(ReadStream&& other) noexcept;
    ReadStream& operator=(ReadStream&& other) noexcept;
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    ~ReadStream();

    // The file as it was when opened, taken from the descriptor.
    const FileStamp& stamp() const { return m_stamp; }
    // The size the file had when opened: a hint, as the file is read until its data ends.
    std::uint64_t sizeHint() const { return m_sizeHint; }
    // The open file, for asking the system about it; it stays this stream's.
    int descriptor() const { return m_fd; }
    // Reads up to size bytes into into; 0 at the end. ReadError when reading fails.
    std::size_t read(char* into, std::size_t size);
    // Reads from the start again. ReadError where that cannot be done.
    void rewind();

private:
    std::string m_path;
    int m_fd = -1;
    FileStamp m_stamp;
    std::uint64_t m_sizeHint = 0;
    std::uint64_t m_offset = 0; // bytes read since the start
    bool m_regular = false;
    bool m_ended = false;
};

} // namespace morvella
