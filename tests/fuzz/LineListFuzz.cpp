// The line split and join: LineList against the plain line rule, and joining then splitting again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "text/Errors.h"
#include "text/LineList.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

void checkLines(const LineList& list, const std::vector<std::string>& expected) {
    FUZZ_CHECK(list.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(list.at(static_cast<long long>(i)) == expected[i]);
    }
}

bool lineFails(const LineList& list, long long index) {
    try {
        list.at(index);
    } catch (const LineIndexError&) {
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bytesOf(data, size);
    const std::vector<std::string> lines = referenceLines(text);
    const std::string joined = referenceJoin(lines);

    LineList list;
    list.setText(text);
    checkLines(list, lines);
    FUZZ_CHECK(lineFails(list, -1));
    FUZZ_CHECK(lineFails(list, static_cast<long long>(lines.size())));
    FUZZ_CHECK(list.text() == joined);
    FUZZ_CHECK(normaliseLineBreaks(text) == joined);

    // The text form splits into the same lines and normalises to itself.
    LineList again;
    again.setText(list.text());
    checkLines(again, lines);
    FUZZ_CHECK(normaliseLineBreaks(joined) == joined);

    // Setting from a moved-in text, which a text form lends its buffer to.
    LineList moved;
    moved.setText(std::string(text));
    checkLines(moved, lines);
    moved.setText(std::string(joined));
    checkLines(moved, lines);
    FUZZ_CHECK(moved.takeText() == joined);
    FUZZ_CHECK(moved.size() == 0 && moved.text().empty());

    // A C string ends at its first 00.
    const std::string terminated(text);
    LineList fromCString;
    fromCString.setText(terminated.c_str());
    checkLines(fromCString, referenceLines(text.substr(0, text.find('\0'))));

    // append keeps a line as it is, breaks included; the lines before it stay in place.
    const std::size_t index = list.append(text);
    FUZZ_CHECK(index == lines.size());
    FUZZ_CHECK(list.at(static_cast<long long>(index)) == text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(list.at(static_cast<long long>(i)) == lines[i]);
    }
    const std::string withAdded = joined + std::string(text) + "\r\n";
    FUZZ_CHECK(list.text() == withAdded);
    list.setText(withAdded);
    checkLines(list, referenceLines(withAdded));

    LineList built;
    for (const std::string& line : lines) {
        built.append(line);
    }
    FUZZ_CHECK(built.text() == joined);
    built.clear();
    FUZZ_CHECK(built.size() == 0 && built.text().empty());
    return 0;
}
