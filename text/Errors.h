#pragma once

#include <stdexcept>
#include <string>

namespace morvella {

// The error family. Each kind carries its message exactly as it is shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class StreamError : public Exception {
public:
    using Exception::Exception;
};

// "Unable to open file "<path>""
class FileOpenError : public StreamError {
public:
    explicit FileOpenError(const std::string& path);
};

// "Unable to create file "<path>""
class FileCreateError : public StreamError {
public:
    explicit FileCreateError(const std::string& path);
};

class FilerError : public StreamError {
public:
    using StreamError::StreamError;
};

// "Stream write error"
class WriteError : public FilerError {
public:
    WriteError();
};

// "Stream read error": a read that failed after the file was opened.
class ReadError : public FilerError {
public:
    ReadError();
};

// "List index (<i>) out of bounds", raised by the line list.
class LineIndexError : public Exception {
public:
    explicit LineIndexError(long long index);
};

// "List index (<i>) out of bounds", raised by the word list.
class ListIndexError : public Exception {
public:
    explicit ListIndexError(long long index);
};

} // namespace morvella
