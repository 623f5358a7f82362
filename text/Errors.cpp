#include "text/Errors.h"

namespace morvella {

EFOpenError::EFOpenError(const std::string& path) : EStreamError("Unable to open file \"" + path + "\"") {}

EFCreateError::EFCreateError(const std::string& path)
    : EStreamError("Unable to create file \"" + path + "\"") {}

EWriteError::EWriteError() : EFilerError("Stream write error") {}

EReadError::EReadError() : EFilerError("Stream read error") {}

EStringListError::EStringListError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

EListError::EListError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

} // namespace morvella
