#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/faults/FaultSupport.h"

namespace morvella::faults {
namespace {

// A file system of 1 MiB of its own, so that a save can run out of room without touching the
// machine's disks.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_disk = m_folder / "disk";
        ASSERT_EQ(::mkdir(m_disk.c_str(), 0755), 0);
        m_tmpfs = std::make_unique<Tmpfs>(m_disk, "size=1m,mode=0755");
        if (!m_tmpfs->Mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs of 1 MiB here (" << m_tmpfs->Why()
                         << "): a full disk is not tried";
        }
    }

    void TearDown() override { m_tmpfs.reset(); }

    std::string Disk(const std::string& name) const { return m_disk + "/" + name; }

    TempFolder m_folder;
    std::string m_disk;
    std::unique_ptr<Tmpfs> m_tmpfs;
};

struct FullDiskCase {
    const char* name;
    off_t room;         // bytes left free once the files are in place
    bool hardLinked;    // the growing file has a second name, so it can only be written in place
    std::size_t failAt; // the file whose save runs out of room
};

void PrintTo(const FullDiskCase& row, std::ostream* out) {
    *out << row.name;
}

class FullDisk : public SmallDisk, public ::testing::WithParamInterface<FullDiskCase> {};

// The run stops at the file that no longer fits: files before it rewritten, that file and the
// ones after it as they were, and no temporary file left on the full disk.
TEST_P(FullDisk, SaveFailsAndTheFileKeepsItsBytes) {
    const FullDiskCase& row = GetParam();
    const Pairs pairs{{"a", "aaaa"}};
    WriteBytes(m_folder / "list.words", WordListBytes(pairs));

    std::string grows;
    for (int line = 0; line < 192 * 1024 / 8; ++line) {
        grows += "a a a a\n"; // 2.6 times as long once rewritten
    }
    const Strings names{"small.txt", "grows.txt", "later.txt"};
    const Strings before{"a b\n", grows, "a\n"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteBytes(Disk(names[i]), before[i]);
    }
    if (row.hardLinked) {
        ASSERT_EQ(::link(Disk("grows.txt").c_str(), Disk("second-name.txt").c_str()), 0);
    }
    struct stat grown {};
    ASSERT_EQ(::stat(Disk("grows.txt").c_str(), &grown), 0);
    ASSERT_NO_FATAL_FAILURE(FillDisk(Disk("filler"), row.room));
    const Strings entries = EntriesOf(m_disk);

    const Result result =
        RunBatch({{"-w", m_folder / "list.words", Disk(names[0]), Disk(names[1]), Disk(names[2])}});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + Disk(names[row.failAt]) + ": No space left on device\n" +
                              "morvella-batch: stopped at file " + std::to_string(row.failAt + 1) +
                              " of 3: " + Disk(names[row.failAt]) + "\n");
    EXPECT_EQ(result.out, "");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string expected = i < row.failAt ? PlainRule(before[i], pairs) : before[i];
        const std::string now = ReadBytes(Disk(names[i]));
        EXPECT_TRUE(now == expected) << names[i] << " holds " << now.size() << " other bytes, not the "
                                     << expected.size() << " expected";
    }
    if (row.hardLinked) {
        EXPECT_TRUE(ReadBytes(Disk("second-name.txt")) == grows) << "its second name shows other bytes";
        struct stat after {};
        ASSERT_EQ(::stat(Disk("grows.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, grown.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
    }
    EXPECT_EQ(EntriesOf(m_disk), entries) << "the disk holds no file but the ones put there";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(FullDiskCase{"NoRoomLeft", 0, false, 0},
                      FullDiskCase{"RoomForPartOfTheNewText", 64 * 1024, false, 1},
                      // Written in place: the room must be there before the former bytes go.
                      FullDiskCase{"HardLinkedFileWithRoomForPartOfTheNewText", 64 * 1024, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk mounted read-only: the command says so, names the file, and leaves it as it was.
TEST_F(SmallDisk, ReadOnlyDiskFailsWithTheSystemsReason) {
    WriteBytes(m_folder / "list.words", WordListBytes({{"a", "b"}}));
    WriteBytes(Disk("file.txt"), "a\n");
    if (::mount(nullptr, m_disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot remount the disk read-only (" << std::strerror(errno) << ")";
    }

    const Result result = RunBatch({{"-w", m_folder / "list.words", Disk("file.txt")}});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "morvella-batch: " + Disk("file.txt") + ": Read-only file system\n" +
                              "morvella-batch: stopped at file 1 of 1: " + Disk("file.txt") + "\n");
    EXPECT_EQ(ReadBytes(Disk("file.txt")), "a\n");
}

} // namespace
} // namespace morvella::faults
