#pragma once

#include <cstddef>
#include <string>

#include "run/ReplaceRun.h"

class FileListPanel;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class WordListPanel;

// The parts of the window that show a run.
struct RunWidgets {
    QWidget* window = nullptr; // the parent of the completion message
    QPushButton* startButton = nullptr;
    QProgressBar* currentFileBar = nullptr;
    QProgressBar* totalBar = nullptr;
    QLabel* currentFileLabel = nullptr;
    QLabel* totalLabel = nullptr;
};

// The replacement run as the main window shows it: the paths of the file list panel, the pairs of
// the word list panel, both progress bars and their labels, the Start button's caption, the
// window's event pump and its stop request.
class WindowRunHost : public morvella::RunHost {
public:
    WindowRunHost(const RunWidgets& widgets, const FileListPanel& files, const WordListPanel& words,
                  bool& stopRequested);

    std::size_t fileCount() override;
    std::string filePath(std::size_t index) override;
    std::optional<std::string> upcomingFilePath(std::size_t index) override;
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
    RunWidgets m_widgets;
    const FileListPanel& m_files;
    const WordListPanel& m_words;
    bool& m_stopRequested;
    int m_currentFileStep = 0;
    int m_totalStep = 0;
};
