// The strict split: the first input byte is the delimiter, the rest the text to cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "text/LineList.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

// Fields cut at every delimiter and every 00; the empty text has none.
std::vector<std::string> referenceFields(std::string_view text, char delimiter) {
    std::vector<std::string> fields;
    if (text.empty()) {
        return fields;
    }
    fields.emplace_back();
    for (const char c : text) {
        if (c == delimiter || c == '\0') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char delimiter = static_cast<char>(data[0]);
    const std::string_view text = bytesOf(data + 1, size - 1);
    const std::vector<std::string> fields = referenceFields(text, delimiter);

    LineList list;
    FUZZ_CHECK(list.delimiter() == ',');
    list.setDelimiter(delimiter);
    // Lines from before are dropped.
    list.setText("left\r\nover");
    list.splitStrict(text);
    FUZZ_CHECK(list.delimiter() == delimiter);
    FUZZ_CHECK(list.size() == fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(list.at(static_cast<long long>(i)) == fields[i]);
    }
    // Fields are lines like any other: joined as they are, CR and LF inside them included.
    FUZZ_CHECK(list.text() == referenceJoin(fields));

    // A list reused for the next line, as the word list reader does.
    const std::string_view firstField = text.substr(0, text.find_first_of(std::string_view(&delimiter, 1)));
    list.splitStrict(firstField);
    const std::vector<std::string> again = referenceFields(firstField, delimiter);
    FUZZ_CHECK(list.size() == again.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(list.at(static_cast<long long>(i)) == again[i]);
    }
    return 0;
}
