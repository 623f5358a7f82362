// The plain-text test on a file of the input's bytes, against a reading of the byte-class table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/FuzzSupport.h"
#include "files/PlainTextFile.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

enum class Class { Accepted, LineBreak, Rejecting, Nul };

// The table row by row, ranges as written.
constexpr std::array<Class, 256> classes = [] {
    std::array<Class, 256> table{};
    for (int b = 0; b < 256; ++b) {
        Class c = Class::Accepted;
        if (b == 0x00) {
            c = Class::Nul;
        } else if (b >= 0x01 && b <= 0x08) {
            c = Class::Rejecting;
        } else if (b == 0x09) {
            c = Class::Accepted;
        } else if (b == 0x0A) {
            c = Class::LineBreak;
        } else if (b == 0x0B) {
            c = Class::Rejecting;
        } else if (b == 0x0C) {
            c = Class::Accepted;
        } else if (b == 0x0D) {
            c = Class::LineBreak;
        } else if (b >= 0x0E && b <= 0x19) {
            c = Class::Rejecting;
        } else if (b == 0x1A) {
            c = Class::Accepted;
        } else if (b >= 0x1B && b <= 0x1F) {
            c = Class::Rejecting;
        }
        table[static_cast<std::size_t>(b)] = c;
    }
    return table;
}();

bool startsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

bool referencePlain(std::string_view file) {
    const std::string_view sample = file.substr(0, 1024);
    if (sample.empty()) {
        return true;
    }
    std::size_t start = 0;
    bool nulAllowed = false;
    if (startsWith(sample, "\xEF\xBB\xBF")) {
        start = 3;
    } else if (startsWith(sample, "\xFF\xFE") || startsWith(sample, "\xFE\xFF")) {
        start = 2;
        nulAllowed = true;
    }
    bool lineBreak = false;
    for (std::size_t i = start; i < sample.size(); ++i) {
        switch (classes[static_cast<unsigned char>(sample[i])]) {
        case Class::Accepted:
            break;
        case Class::LineBreak:
            lineBreak = true;
            break;
        case Class::Nul:
            if (!nulAllowed) {
                return false;
            }
            break;
        case Class::Rejecting:
            return false;
        }
    }
    return lineBreak || sample.size() < 1024;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = bytesOf(data, size);
    const std::string path = scratchFile("candidate.txt");
    writeFile(path, bytes);
    FUZZ_CHECK(isPlainTextFile(path) == referencePlain(bytes));
    // The test only reads.
    FUZZ_CHECK(readFile(path) == bytes);
    return 0;
}
