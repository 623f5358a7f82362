#pragma once

#include <cstddef>
#include <string>

#include "run/ReplaceRun.h"

class TMainForm;

// The replacement run as the main window shows it: the paths of lstFiles, the pairs of WordList,
// both progress bars and their labels, the Start button's caption, the window's event pump and
// its stop request.
class WindowRunHost : public morvella::RunHost {
public:
    explicit WindowRunHost(TMainForm& form);

    std::size_t fileCount() override;
    std::string filePath(std::size_t index) override;
    const morvella::WordList& wordList() override;
    void pump() override;
    bool stopRequested() override;

    void runStarted(std::size_t files) override;
    void fileStarted(std::size_t index, const std::string& path) override;
    void pairApplied(std::size_t index, int pair, int pairs) override;
    void fileSaved(const morvella::FileOutcome& outcome) override;
    void fileFinished(std::size_t index) override;
    void runCompleted(const morvella::RunSummary& summary) override;
    void runEnded() override;

private:
    TMainForm& m_form;
};
