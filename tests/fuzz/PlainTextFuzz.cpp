// The plain-text test on files made from the input, checked by what the rule must do rather than
// by a copy of its code: against the rule stated as sets of bytes, and by properties that tie the
// answer for one file to the answers for files made from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzSupport.h"
#include "files/PlainTextFile.h"
#include "text/PlainText.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t sampleSize = 1024;
// The control bytes plain text may hold anywhere: tab, form feed, the end-of-file mark, LF and CR.
constexpr std::string_view allowedControls("\t\f\x1a\n\r", 5);

bool isControl(unsigned char c) {
    return c < 0x20;
}

bool startsWithUtf16Mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

// The rule as sets: after a mark, the first 1024 bytes hold no control but the allowed ones, and a
// line break unless there are fewer than 1024 of them. After a UTF-16 mark the controls and line
// breaks are 16-bit units in the mark's byte order, and an odd last byte is no unit.
bool referencePlain(std::string_view file) {
    const std::string_view sample = file.substr(0, sampleSize);
    bool lineBreak = false;
    bool rejected = false;
    auto take = [&](unsigned value) {
        lineBreak = lineBreak || value == '\n' || value == '\r';
        rejected = rejected || (value < 0x20 && allowedControls.find(static_cast<char>(value)) == npos);
    };
    if (startsWithUtf16Mark(sample)) {
        const bool bigEndian = sample[0] == '\xFE';
        for (std::size_t i = 2; i + 1 < sample.size(); i += 2) {
            const unsigned first = static_cast<unsigned char>(sample[i]);
            const unsigned second = static_cast<unsigned char>(sample[i + 1]);
            take(bigEndian ? first << 8 | second : second << 8 | first);
        }
    } else {
        for (const char c : sample.substr(sample.starts_with("\xEF\xBB\xBF") ? 3 : 0)) {
            take(static_cast<unsigned char>(c));
        }
    }
    return !rejected && (sample.size() < sampleSize || lineBreak);
}

// The answer for a file of these bytes, which the test leaves as it was; the answer for the bytes
// alone agrees.
bool plainFile(std::string_view bytes) {
    const std::string path = scratchFile("candidate.txt");
    writeFile(path, bytes);
    const bool plain = isPlainTextFile(path);
    FUZZ_CHECK(readFile(path) == bytes);
    FUZZ_CHECK(isPlainTextSample(bytes.substr(0, sampleSize)) == plain);
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = bytesOf(data, size);
    FUZZ_CHECK(plainFile(input) == referencePlain(input));

    // Only the first 1024 bytes count: the answer for a file of at least 1024 bytes is the answer
    // for its first 1024, whatever follows them.
    std::string longFile(input);
    longFile.resize(std::max(longFile.size(), sampleSize), 'x');
    const bool longPlain = plainFile(longFile);
    FUZZ_CHECK(plainFile(std::string_view(longFile).substr(0, sampleSize)) == longPlain);
    FUZZ_CHECK(plainFile(longFile + "\x01" + std::string(1, '\0') + std::string(input)) == longPlain);

    // The properties below speak of bytes: a UTF-16 text is held to the rule above alone.
    if (startsWithUtf16Mark(input)) {
        return 0;
    }

    // The input with every control byte but tab, form feed and 1A made an x: nothing rejects it and
    // it holds no line break, so it is plain exactly when shorter than 1024 bytes.
    std::string clean(input);
    for (char& c : clean) {
        if (isControl(static_cast<unsigned char>(c)) && std::string_view("\t\f\x1a").find(c) == npos) {
            c = 'x';
        }
    }
    FUZZ_CHECK(plainFile(clean) == (clean.size() < sampleSize));
    std::string cleanLong = clean;
    cleanLong.resize(std::max(cleanLong.size(), sampleSize), 'x');
    FUZZ_CHECK(plainFile(std::string_view(cleanLong).substr(0, sampleSize - 1)));
    FUZZ_CHECK(!plainFile(std::string_view(cleanLong).substr(0, sampleSize)));

    // With a line break after where a mark could end it is plain, whatever its length.
    std::string withBreak = clean;
    withBreak.insert(std::min<std::size_t>(3, withBreak.size()), 1, '\n');
    FUZZ_CHECK(plainFile(withBreak));

    // One control byte put among its first 1024 bytes, after the break: only an allowed one keeps
    // it plain.
    if (withBreak.size() > 4) {
        std::size_t seed = 0;
        for (const char c : input) {
            seed = seed * 31 + static_cast<unsigned char>(c);
        }
        const auto control = static_cast<char>(seed % 0x20);
        const std::size_t at = 4 + (seed / 0x20) % (std::min(withBreak.size(), sampleSize) - 4);
        std::string withControl = withBreak;
        withControl.insert(at, 1, control);
        FUZZ_CHECK(plainFile(withControl) == (allowedControls.find(control) != npos));
    }
    return 0;
}
