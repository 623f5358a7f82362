#include "run/UnifiedDiff.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "run/RunDiff.h"
#include "tests/cli/BatchProcess.h"
#include "tests/run/TempFiles.h"

namespace {

using morvella::RunDiff;
using morvella::unifiedDiff;
using morvella::batchprocess::DiffU;
using morvella::tempfiles::TempFolder;

// Numbered lines of which some change in place, at the ends too, with or without a final line
// break: every line is the only one of its kind, so diff -u pairs them as a run does, and the hunks,
// ranges and notes are those of diff -u.
TEST(UnifiedDiff, HunksAreThoseOfDiffU) {
    TempFolder folder;
    std::mt19937 random(3);
    for (int trial = 0; trial < 150; ++trial) {
        const int count = static_cast<int>(random() % 60);
        std::string before, after;
        for (int i = 1; i <= count; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            before += line;
            after += random() % 8 == 0 ? "changed " + std::to_string(i) + "\n" : line;
        }
        if (random() % 4 == 0 && !before.empty()) {
            before.pop_back();
            after.pop_back();
        }
        RunDiff diff;
        diff.begin();
        diff.before(before);
        diff.after(after);
        const std::string expected = before == after ? "" : DiffU(folder, before, after, "f.txt");
        ASSERT_EQ(unifiedDiff(diff.finish(), "f.txt", false), expected) << "before:\n"
                                                                        << before << "\nafter:\n"
                                                                        << after;
    }
}

} // namespace
