#include "text/Errors.h"

namespace morvella {

FileOpenError::FileOpenError(const std::string& path) : StreamError("Unable to open file \"" + path + "\"") {}

FileCreateError::FileCreateError(const std::string& path)
    : StreamError("Unable to create file \"" + path + "\"") {}

WriteError::WriteError() : FilerError("Stream write error") {}

ReadError::ReadError() : FilerError("Stream read error") {}

LineIndexError::LineIndexError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

ListIndexError::ListIndexError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

} // namespace morvella
