#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvella {

// Every occurrence of pattern, leftmost first, never overlapping, replaced; text brought in by a
// replacement is never searched again. An empty pattern leaves the text unchanged.
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);
// The same, also counting the occurrences replaced.
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       std::uint64_t& occurrences);

// True when needle occurs in haystack with a-z taken as A-Z (other bytes unchanged).
// An empty needle is contained nowhere.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// Without leading and trailing bytes 00 to 20.
std::string trimBlanks(std::string_view text);
// A-Z made a-z; every other byte unchanged.
std::string asciiLower(std::string_view text);

// Path operations. The separators are '/', '\\' and ':'; '.' starts an extension.
std::string fileExtension(std::string_view path);
std::string fileNamePart(std::string_view path);
std::string withExtension(std::string_view path, std::string_view extension);
// True when path names an existing entry that is not a folder. Never fails.
bool fileExistsPlain(const std::string& path);

std::string decimalText(long long value);

} // namespace morvella
