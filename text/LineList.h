#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvella {

// An ordered list of byte-string lines. Its text form is every line followed by CR LF.
//
// The lines live in one contiguous buffer that is exactly the text form, so reading text()
// right after setting it or loading a file costs one copy and no per-line work; the index of
// line starts is built only when a line is asked for.
class LineList {
public:
    LineList() = default;

    std::size_t size() const;
    // The line at i; LineIndexError unless 0 <= i < size().
    std::string at(long long i) const;
    // Appends s unchanged (it may hold CR, LF or 00); returns its index.
    std::size_t append(std::string_view s);
    void clear();

    // The lines joined, each followed by CR LF.
    std::string text() const;
    // Replaces the lines by those of text: a line ends at CR LF, a lone CR or a lone LF.
    void setText(std::string_view text);
    void setText(const char* text);

    // Moves the text form out (the list is left empty). Setting from a moved-in text adopts its
    // buffer, bringing its line breaks to CR LF where they lie.
    std::string takeText();
    void setText(std::string&& text);

    char delimiter() const { return m_delimiter; }
    void setDelimiter(char delimiter) { m_delimiter = delimiter; }
    // Replaces the lines by the fields of text, cut at the delimiter and at 00.
    void splitStrict(std::string_view text);

private:
    void ensureIndex() const;

    std::string m_text;                        // every line followed by CR LF
    mutable std::vector<std::size_t> m_starts; // offset of each line in m_text
    mutable bool m_indexed = true;             // false while m_starts is not built yet
    char m_delimiter = ',';
};

// The text form of text: every line break (CR LF, lone CR, lone LF) as CR LF and a final CR LF
// after a last line that has none. The same as setting Text and reading it back.
std::string normaliseLineBreaks(std::string_view text);

} // namespace morvella
