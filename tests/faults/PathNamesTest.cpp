#include <ostream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

struct NameCase {
    const char* name;
    std::string file; // the path below the folder, as bytes
    bool relative;    // given without the folder, after "--", from inside the folder
    Strings decoys;   // files a mangled path would reach instead; they must stay untouched
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

class AwkwardName : public ::testing::TestWithParam<NameCase> {};

// The command hands every path to the file system as the bytes it was given: the file so named is
// rewritten, and no file whose name a split, an unquoting, an option or a character conversion
// would produce is touched.
TEST_P(AwkwardName, ReachesTheRightFile) {
    const NameCase& row = GetParam();
    TempFolder folder;
    const Pairs pairs{{"cat", "dog"}};
    WriteBytes(folder / "list.words", WordListBytes(pairs));
    const std::size_t slash = row.file.rfind('/');
    if (slash != std::string::npos) {
        ASSERT_EQ(::mkdir((folder / row.file.substr(0, slash)).c_str(), 0755), 0);
    }
    const std::string path = folder / row.file;
    WriteBytes(path, "a cat sat\n");
    ASSERT_EQ(ReadBytes(path), "a cat sat\n") << "the file system refuses the name";
    for (const std::string& decoy : row.decoys) {
        if (decoy.find('/') != std::string::npos) {
            ::mkdir((folder / decoy.substr(0, decoy.rfind('/'))).c_str(), 0755);
        }
        WriteBytes(folder / decoy, "decoy cat\n");
    }
    const std::string given = row.relative ? row.file : path;
    Launch dry{{"-w", folder / "list.words", "-n", "--", given}};
    Launch run{{"-q", "-w", folder / "list.words", "--", given}};
    if (row.relative) {
        dry.cwd = run.cwd = folder.Path();
    }

    const Result preview = RunBatch(dry);
    const Result result = RunBatch(run);

    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, given + ": 1 occurrence would be replaced, line breaks would change\n" +
                               "Dry run: files that would be rewritten: 1, unchanged: 0, occurrences that "
                               "would be replaced: 1\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(path), "a dog sat\r\n");
    for (const std::string& decoy : row.decoys) {
        EXPECT_EQ(ReadBytes(folder / decoy), "decoy cat\n") << decoy;
    }
    EXPECT_EQ(Leftovers(folder.Path()), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, AwkwardName,
    ::testing::Values(
        NameCase{"Blank", "two words.txt", false, {"two", "words.txt"}},
        NameCase{"LeadingAndTrailingBlanks", " padded .txt", false, {"padded .txt", " padded.txt", "padded"}},
        NameCase{"Tab", "tab\there.txt", false, {"tab", "here.txt"}},
        NameCase{"SingleQuote", "it's.txt", false, {"its.txt", "it"}},
        NameCase{"DoubleQuotes", "say \"hi\".txt", false, {"say hi.txt", "say", "hi.txt"}},
        NameCase{"Newline", "line\nbreak.txt", false, {"line", "break.txt"}},
        NameCase{"CarriageReturn", "cr\rname.txt", false, {"cr", "name.txt"}},
        NameCase{"LeadingDashLikeAnOption", "-n.txt", true, {"n.txt"}},
        NameCase{"DoubleDashLikeALongOption", "--words=list.txt", true, {"list.txt"}},
        // "-" alone stands for standard input, as for other filters: a file of that name is given by its
        // path.
        NameCase{"JustADash", "-", false, {}},
        NameCase{"ShellCharacters", "*?[a]$HOME;|&`x`.txt", false, {"a"}},
        NameCase{"BackslashAndColon", "back\\slash:colon.txt", false, {"slash:colon.txt", "colon.txt"}},
        NameCase{"Latin1NotUtf8",
                 "caf\xE9.txt",
                 false,
                 {"caf\xC3\xA9.txt", "caf.txt", "caf?.txt", "caf\xEF\xBF\xBD.txt"}},
        NameCase{"InvalidUtf8",
                 "\xFF\xFE\x80.txt",
                 false,
                 {".txt", "???.txt", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt"}},
        // Decoded leniently, C0 AF would be a slash.
        NameCase{"OverlongSlash", "x\xC0\xAFy.txt", false, {"x/y.txt", "y.txt"}},
        NameCase{"HiddenName", ".hidden.txt", false, {"hidden.txt"}},
        NameCase{"FolderWithBlankAndNewline", "sub dir\nnext/file.txt", false, {"file.txt", "sub"}},
        NameCase{"LongestName", std::string(251, 'n') + ".txt", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvella::faults
