#pragma once

#include <stdexcept>
#include <string>

namespace morvella {

// The error family. Each kind carries its message exactly as it is shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file that could not be read or written. Beside the message, which the window shows as it is,
// it carries the file and the system's reason, which the command prints.
class StreamError : public Exception {
public:
    using Exception::Exception;
    // systemError: the errno value, 0 when there is none; reason: its description then, unless given.
    StreamError(const std::string& message, std::string path, int systemError, std::string reason = {});

    // The path as the caller gave it; empty where the error names no file.
    const std::string& path() const { return m_path; }
    int systemError() const { return m_systemError; }
    // Why, in the system's words ("Permission denied"); empty where no reason is known.
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    int m_systemError = 0;
    std::string m_reason;
};

// "Unable to open file "<path>""
class FileOpenError : public StreamError {
public:
    explicit FileOpenError(const std::string& path, int systemError = 0, std::string reason = {});
};

// "Unable to create file "<path>""
class FileCreateError : public StreamError {
public:
    explicit FileCreateError(const std::string& path, int systemError = 0);
};

// "File "<path>" was changed by another program during the run; left as it is": the file is no
// longer the one that was read, so writing it would lose the other program's change.
class ChangedFileError : public StreamError {
public:
    explicit ChangedFileError(const std::string& path);
};

class FilerError : public StreamError {
public:
    using StreamError::StreamError;
};

// "Stream write error"
class WriteError : public FilerError {
public:
    explicit WriteError(const std::string& path = {}, int systemError = 0);
};

// "Stream read error": a read that failed after the file was opened.
class ReadError : public FilerError {
public:
    explicit ReadError(const std::string& path = {}, int systemError = 0);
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

// The system's description of an errno value, in English whatever the locale ("No space left on
// device"); safe from any thread.
std::string systemErrorText(int systemError);

} // namespace morvella
