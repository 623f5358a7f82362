/*
 * Holds the lines as one buffer in text form, plus the offsets where lines start. setText
 * normalises the text and leaves the offsets unbuilt. size, at and append first call ensureIndex,
 * which builds the offsets once by scanning for LF. append and clear keep the offsets exact from
 * then on.
 */
#include "text/LineList.h"

#include <cstring>

#include "text/Errors.h"
#include "text/LineBreaks.h"

namespace morvella {

std::string normaliseLineBreaks(std::string_view text) {
    std::string result(text);
    normaliseLineBreaksInPlace(result);
    return result;
}

std::size_t LineList::size() const {
    ensureIndex();
    return m_starts.size();
}

std::string LineList::at(long long i) const {
    ensureIndex();
    if (i < 0 || static_cast<unsigned long long>(i) >= m_starts.size()) {
        throw LineIndexError(i);
    }
    const auto index = static_cast<std::size_t>(i);
    const std::size_t start = m_starts[index];
    const std::size_t next = index + 1 < m_starts.size() ? m_starts[index + 1] : m_text.size();
    return m_text.substr(start, next - start - 2);
}

std::size_t LineList::append(std::string_view s) {
    // Indexed before adding because s may hold CR or LF, and a later scan for LF would split it.
    ensureIndex();
    const std::size_t index = m_starts.size();
    m_starts.push_back(m_text.size());
    m_text.append(s);
    m_text.append("\r\n", 2);
    return index;
}

void LineList::clear() {
    m_text.clear();
    m_starts.clear();
    m_indexed = true;
}

std::string LineList::text() const {
    return m_text;
}

void LineList::setText(std::string_view text) {
    std::string normal = normaliseLineBreaks(text);
    m_text = std::move(normal);
    m_starts.clear();
    // An empty text has no lines, so the cleared offsets are already right.
    m_indexed = m_text.empty();
}

void LineList::setText(const char* text) {
    setText(std::string_view(text));
}

void LineList::setText(std::string&& text) {
    normaliseLineBreaksInPlace(text);
    m_text = std::move(text);
    m_starts.clear();
    m_indexed = m_text.empty();
}

std::string LineList::takeText() {
    std::string text = std::move(m_text);
    clear();
    return text;
}

void LineList::splitStrict(std::string_view text) {
    clear();
    if (text.empty()) {
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == m_delimiter || text[i] == '\0') {
            append(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The field after the last cut is always added, so "a,b," gives three lines, the last one
    // empty.
    append(text.substr(start));
}

void LineList::ensureIndex() const {
    if (m_indexed) {
        return;
    }
    // Set from a text, so every line ends at its first CR LF and no line holds CR or LF.
    m_starts.clear();
    const char* begin = m_text.data();
    const char* end = begin + m_text.size();
    const char* p = begin;
    while (p < end) {
        m_starts.push_back(static_cast<std::size_t>(p - begin));
        // Each LF ends a line because the text is normalised. The last LF ends the scan, so no
        // empty line follows it.
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = lf ? static_cast<const char*>(lf) + 1 : end;
    }
    m_indexed = true;
}

} // namespace morvella
