// applyPairs on 64 MiB of English text (the vim documentation, CR LF line breaks) with word lists
// of 1 to 10,000 pairs. Run: pair_scanner_bench [--benchmark_filter=...]
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/PairScanner.h"

namespace {

using morvella::WordPairView;

// Built once by corpus(). When no documentation text is found, every field stays empty, and run()
// turns that into a skipped benchmark. absentWords holds up to 10,000 strings, each checked not to
// occur in one copy of the text.
struct Corpus {
    std::string text;                     // 64 MiB
    std::vector<std::string> rareWords;   // about 0.1 hit per KiB
    std::vector<std::string> sparseWords; // a few hits in all
    std::vector<std::string> absentWords;
};

// The function-local static runs the folder scan, the word counting and the 64 MiB build once per
// process, on the first call, so every benchmark shares the same text and lists.
const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        std::string base;
        // A folder that does not exist sets error and yields no entries instead of throwing, so
        // one or both vim versions may contribute text.
        for (const char* folder : {"/usr/share/vim/vim90/doc", "/usr/share/vim/vim91/doc"}) {
            std::error_code error;
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                if (entry.path().extension() == ".txt") {
                    files.push_back(entry.path());
                }
            }
            // Sorting makes the concatenation order independent of directory order, so each run
            // builds the same text and picks the same words.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                std::ifstream in(file, std::ios::binary);
                base.append(std::istreambuf_iterator<char>(in), {});
            }
        }
        // Without this return, the filling loop below would never grow the text from an empty
        // crlf.
        if (base.empty()) {
            return c;
        }
        // Normalises every line break to CR LF: each LF gets a CR before it and every existing CR
        // is dropped, so "a\r\nb\nc" becomes "a\r\nb\r\nc" and no CR CR LF can appear.
        std::string crlf;
        for (char ch : base) {
            if (ch == '\n') {
                crlf += '\r';
            }
            if (ch != '\r') {
                crlf += ch;
            }
        }
        std::map<std::string, int> counts;
        std::string word;
        // Counts runs of ASCII letters five or more long; a run still open when the text ends is
        // not counted.
        for (char ch : crlf) {
            if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
                word += ch;
            } else {
                if (word.size() >= 5) {
                    ++counts[word];
                }
                word.clear();
            }
        }
        // The target is one hit per 10,240 bytes of one copy. For example, 6,291,456 bytes gives
        // rare = 614, so a rare word must occur between 460 and 767 times.
        const auto rare = static_cast<int>(crlf.size() / 10240);
        // std::map iterates alphabetically, so the first 8 matching rare words and the first 200
        // sparse words in that order are taken.
        for (const auto& [w, n] : counts) {
            if (n >= rare * 3 / 4 && n <= rare * 5 / 4 && c.rareWords.size() < 8) {
                c.rareWords.push_back(w);
            }
            if (n <= 2 && c.sparseWords.size() < 200) {
                c.sparseWords.push_back(w);
            }
        }
        // Laps over counts until 10,000 absent strings exist. The suffix is the number accepted so
        // far, so a word met again on a later lap yields a new candidate, such as "...qz0" the
        // first time and "...qz57" later.
        for (auto it = counts.begin(); c.absentWords.size() < 10000; ++it) {
            if (it == counts.end()) {
                it = counts.begin();
            }
            std::string absent = it->first + "qz" + std::to_string(c.absentWords.size());
            if (crlf.find(absent) == std::string::npos) {
                c.absentWords.push_back(absent);
            }
        }
        // Repeats the text, then cuts it to exactly 67,108,864 bytes, so the last copy may end
        // mid-line or mid-word.
        while (c.text.size() < (std::size_t(64) << 20)) {
            c.text += crlf;
        }
        c.text.resize(std::size_t(64) << 20);
        return c;
    }();
    return made;
}

// The scanner is built once, outside the timed loop. Because applyPairs rewrites work in place,
// each iteration restores the input with the timer paused, so only applyPairs is measured.
void run(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& list) {
    const Corpus& c = corpus();
    if (c.text.empty()) {
        state.SkipWithError("no vim documentation found (package vim-runtime)");
        return;
    }
    std::vector<WordPairView> views;
    for (const auto& [pattern, replacement] : list) {
        views.push_back({pattern, replacement});
    }
    morvella::PairScanner scanner(views);
    std::string work;
    // With capacity for twice the text, the 64 MiB assign() never has to allocate.
    work.reserve(c.text.size() * 2);
    std::vector<std::uint64_t> occurrences;
    std::uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work.assign(c.text);
        state.ResumeTiming();
        morvella::applyPairs(scanner, work, occurrences);
        benchmark::DoNotOptimize(work.data());
    }
    // Summed once after timing, from whatever applyPairs left in occurrences, and reported as a
    // user counter.
    for (std::uint64_t n : occurrences) {
        total += n;
    }
    state.counters["occurrences"] = static_cast<double>(total);
    // Throughput counts 64 MiB of input per iteration, whatever the replacements do to the text's
    // length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
}

// ASCII only: subtracting 32 maps 'a' (97) to 'A' (65), and other bytes are left as they are.
std::string upper(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
    return word;
}

// With no rare word found, the scanner gets an empty list.
void BM_OneRarePair(benchmark::State& state) {
    const Corpus& c = corpus();
    run(state, c.rareWords.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                   : std::vector<std::pair<std::string, std::string>>{
                                         {c.rareWords[0], upper(c.rareWords[0])}});
}

// absent pairs with some real ones spread among them
std::vector<std::pair<std::string, std::string>> mixed(std::size_t absent,
                                                       const std::vector<std::string>& real) {
    // Absent pairs come first, then each real pair is inserted at an evenly spaced point of the
    // growing list. For 98 absent and 2 real pairs, the first goes at 1*98/3 = 32 and the second
    // at 2*99/3 = 66, giving 100 pairs.
    const Corpus& c = corpus();
    std::vector<std::pair<std::string, std::string>> list;
    for (std::size_t i = 0; i < absent && i < c.absentWords.size(); ++i) {
        list.push_back({c.absentWords[i], "X"});
    }
    for (std::size_t i = 0; i < real.size(); ++i) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>((i + 1) * list.size() / (real.size() + 1)),
                    {real[i], upper(real[i])});
    }
    return list;
}

void BM_HundredPairsTwoReal(benchmark::State& state) {
    const Corpus& c = corpus();
    run(state,
        mixed(98, {c.rareWords.begin(), c.rareWords.begin() + std::min<std::size_t>(2, c.rareWords.size())}));
}

// One real pair per hundred: Arg 1000 gives 10 sparse and 990 absent pairs, and Arg 10000 gives
// 100 and 9,900, capped by the sparse words found.
void BM_SparsePairs(benchmark::State& state) {
    const Corpus& c = corpus();
    const auto pairs = static_cast<std::size_t>(state.range(0));
    const std::size_t real = std::min(pairs / 100, c.sparseWords.size());
    run(state, mixed(pairs - real,
                     {c.sparseWords.begin(), c.sparseWords.begin() + static_cast<std::ptrdiff_t>(real)}));
}

// state.range(0) picks the replacement for every "e": same length, deleted or doubled. It must
// stay between 0 and 2.
void BM_DenseLetter(benchmark::State& state) {
    const char* replacements[] = {"E", "", "EE"};
    run(state, {{"e", replacements[state.range(0)]}});
}

BENCHMARK(BM_OneRarePair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredPairsTwoReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparsePairs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseLetter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
