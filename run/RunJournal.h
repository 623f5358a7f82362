#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/FileStamp.h"
#include "files/FormerBytes.h"
#include "run/JournalRecord.h"
#include "run/JournalSettings.h"
#include "run/JournalStore.h"

namespace morvella {

// The journal of one run, as the run writes it: the former bytes of each file just before its save
// replaces them, and a record of the file once it is saved, appended at once, so that a run killed
// part way can still be undone for every file it finished. A hard link keeps the former file where
// a new file takes its place on the journal's file system; elsewhere its bytes are copied. A file
// whose former bytes do not fit the budget on their own is saved without them; older runs go,
// oldest first, to make room for the new one as its files are saved. Used by the thread that runs the run,
// which alone commits saves.
class RunJournal : public FormerBytesKeeper {
public:
    // header: what the run is (its start, its word list). The run's folder is made when its first
    // file is saved, so a run that changes nothing leaves nothing; JournalError here already where
    // the journal's folder cannot be made.
    RunJournal(JournalSettings settings, JournalHeader header);
    ~RunJournal() override;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // The run's id, once its folder is made; empty before.
    const std::string& id() const { return m_id; }

    // JournalError where the former bytes cannot be kept: the file then stays as it is.
    void keepFormer(const std::string& target, const struct stat& info, int readable, bool byRename) override;
    // Once the file last told to keepFormer is saved: records it, as left. JournalError where the
    // record cannot be written.
    void recordSaved(const FileStamp& left);

    // For a command that ends with its run: the files of the runs it drops are removed by a process
    // of their own, which outlives the command, rather than by a thread it would wait for at its end.
    void removeDroppedRunsApart() { m_removeApart = true; }

    std::size_t filesRecorded() const { return m_files; }
    // The files saved without their former bytes, which did not fit the budget, and their bytes.
    std::size_t filesNotKept() const { return m_notKept; }
    std::uint64_t bytesNotKept() const { return m_bytesNotKept; }

private:
    void begin();
    void settle();
    void forgetPending();
    void writeSummary();

    struct Pending {
        std::string path;
        std::string former; // empty: not kept
        std::uint64_t size = 0;
        FileStamp found;
    };

    JournalSettings m_settings;
    JournalHeader m_header;
    std::string m_workingFolder; // where the run's relative paths start, ending in a slash
    std::string m_id;
    std::string m_folder;
    int m_records = -1; // appended to; holds the run's lock
    bool m_listed = false;
    std::vector<JournalRun> m_older;   // the other runs, oldest first, while they may have to go
    std::size_t m_busy = 0;            // other runs that could not go: at work elsewhere
    std::vector<std::string> m_hidden; // runs taken out, their files still to remove
    std::thread m_remover;             // removes them
    bool m_removeApart = false;        // in a process of their own instead
    std::uint64_t m_heldByOlder = 0;   // by these and the busy ones
    std::uint64_t m_held = 0;          // by this run
    std::size_t m_files = 0;
    std::size_t m_kept = 0;
    std::size_t m_notKept = 0;
    std::uint64_t m_bytesNotKept = 0;
    std::uint64_t m_nextName = 1;
    std::optional<Pending> m_pending;
};

} // namespace morvella
