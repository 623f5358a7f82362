// The word list file: the input read as a file against a plain reading of the format, written
// back and read again; then the input's fields taken as word pairs, saved and read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "text/Errors.h"
#include "wordlist/WordList.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A line is a pair exactly when it holds one byte that is "=" or 00, which parts the two words.
Pairs referencePairs(std::string_view fileBytes) {
    Pairs pairs;
    for (const std::string& line : referenceLines(fileBytes)) {
        const auto isCut = [](char c) { return c == '=' || c == '\0'; };
        if (std::count_if(line.begin(), line.end(), isCut) != 1) {
            continue;
        }
        const std::size_t cut =
            static_cast<std::size_t>(std::find_if(line.begin(), line.end(), isCut) - line.begin());
        pairs.emplace_back(line.substr(0, cut), line.substr(cut + 1));
    }
    return pairs;
}

std::string referenceFile(const Pairs& pairs) {
    std::string bytes;
    for (const auto& [base, replacement] : pairs) {
        bytes += base + "=" + replacement + "\r\n";
    }
    return bytes;
}

bool comesBack(const std::pair<std::string, std::string>& pair) {
    const auto clean = [](const std::string& word) {
        return word.find_first_of(std::string("=\r\n\0", 4)) == std::string::npos;
    };
    return clean(pair.first) && clean(pair.second);
}

void checkList(const WordList& list, const Pairs& expected) {
    FUZZ_CHECK(list.size() == static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const WordPair& pair = list.at(static_cast<int>(i));
        FUZZ_CHECK(pair.findWord == expected[i].first);
        FUZZ_CHECK(pair.replacement == expected[i].second);
    }
}

void fill(WordList& list, const Pairs& pairs) {
    list.clear();
    for (const auto& [base, replacement] : pairs) {
        list.append({base, replacement});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = bytesOf(data, size);
    const std::string listFile = scratchFile("list.words");
    const std::string savedFile = scratchFile("saved.words");

    writeFile(listFile, input);
    WordList list;
    fill(list, {{"left", "over"}});
    list.loadFromFile(listFile);
    const Pairs expected = referencePairs(input);
    checkList(list, expected);

    // The first pair with a find word is the one found by it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const WordPair* found = list.find(expected[i].first);
        std::size_t first = 0;
        while (expected[first].first != expected[i].first) {
            ++first;
        }
        FUZZ_CHECK(found == &list.at(static_cast<int>(first)));
    }

    // Words read from a file hold no "=", 00, CR or LF, so all of them come back.
    list.saveToFile(savedFile);
    FUZZ_CHECK(readFile(savedFile) == referenceFile(expected));
    WordList reread;
    reread.loadFromFile(savedFile);
    checkList(reread, expected);

    // Any words are written as they are; only those without "=", 00, CR and LF surely come back.
    Pairs pairs;
    FieldReader fields(input);
    while (!fields.atEnd()) {
        std::string base = fields.next();
        pairs.emplace_back(std::move(base), fields.next());
    }
    fill(list, pairs);
    list.saveToFile(savedFile);
    const std::string written = referenceFile(pairs);
    FUZZ_CHECK(readFile(savedFile) == written);
    reread.loadFromFile(savedFile);
    checkList(reread, referencePairs(written));
    if (std::all_of(pairs.begin(), pairs.end(), comesBack)) {
        checkList(reread, pairs);
    }

    // A file that cannot be opened leaves the list empty.
    bool failed = false;
    try {
        reread.loadFromFile(scratchFile("missing.words"));
    } catch (const FileOpenError&) {
        failed = true;
    }
    FUZZ_CHECK(failed && reread.size() == 0);
    return 0;
}
