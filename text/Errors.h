#pragma once

#include <stdexcept>
#include <string>

namespace morvella {

// The error family. Each kind carries its message exactly as it is shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Unable to open file "<path>""
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& path);
};

// "Unable to create file "<path>""
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& path);
};

class EFilerError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// "Stream write error"
class EWriteError : public EFilerError {
public:
    EWriteError();
};

// "Stream read error": a read that failed after the file was opened.
class EReadError : public EFilerError {
public:
    EReadError();
};

// "List index (<i>) out of bounds", raised by the line list.
class EStringListError : public Exception {
public:
    explicit EStringListError(long long index);
};

// "List index (<i>) out of bounds", raised by the word list.
class EListError : public Exception {
public:
    explicit EListError(long long index);
};

} // namespace morvella
