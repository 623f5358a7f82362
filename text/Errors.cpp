/*
 * Builds the exact message text for each error kind. Stream errors also keep the path, the errno
 * value and a reason, which falls back to the system's description of that errno value when the
 * caller gives none.
 */
#include "text/Errors.h"

#include <cstring>

namespace morvella {

// strerrordesc_np gives null for a number it has no description for; that case reads as Unknown
// error followed by the number.
std::string systemErrorText(int systemError) {
    const char* text = ::strerrordesc_np(systemError);
    return text ? std::string(text) : "Unknown error " + std::to_string(systemError);
}

// A reason the caller gives always wins; with neither a reason nor an errno value, the reason
// stays empty.
StreamError::StreamError(const std::string& message, std::string path, int systemError, std::string reason)
    : Exception(message), m_path(std::move(path)), m_systemError(systemError),
      m_reason(reason.empty() && systemError != 0 ? systemErrorText(systemError) : std::move(reason)) {}

FileOpenError::FileOpenError(const std::string& path, int systemError, std::string reason)
    : StreamError("Unable to open file \"" + path + "\"", path, systemError, std::move(reason)) {}

FileCreateError::FileCreateError(const std::string& path, int systemError)
    : StreamError("Unable to create file \"" + path + "\"", path, systemError) {}

ChangedFileError::ChangedFileError(const std::string& path)
    : StreamError("File \"" + path + "\" was changed by another program during the run; left as it is", path,
                  0, "changed by another program during the run; left as it is") {}

WriteError::WriteError(const std::string& path, int systemError)
    : FilerError("Stream write error", path, systemError) {}

ReadError::ReadError(const std::string& path, int systemError)
    : FilerError("Stream read error", path, systemError) {}

LineIndexError::LineIndexError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

// Same text as LineIndexError; only the type tells a word-list index error from a line-list one.
ListIndexError::ListIndexError(long long index)
    : Exception("List index (" + std::to_string(index) + ") out of bounds") {}

} // namespace morvella
