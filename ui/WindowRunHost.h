#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "run/ReplaceRun.h"
#include "ui/RunDetails.h"

class FileListPanel;
class FramePacer;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class RunController;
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
// the word list panel, both progress bars and their labels, the window's event pump, and the run
// controller that started it (its stop request, and its state, which the Start button shows).
// The run reports far more often than anyone can see: its progress is kept here and given to the
// bars and labels whenever events are let through or the run waits for the user, so that every
// handler finds them as the run left them, and they are painted at the screen's pace.
class WindowRunHost : public morvella::RunHost {
public:
    WindowRunHost(const RunWidgets& widgets, const FileListPanel& files, const WordListPanel& words,
                  RunController& controller);
    ~WindowRunHost() override;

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
    // A bar's range and position as the run knows them.
    struct BarState {
        int minimum = 0;
        int maximum = 0;
        int value = 0;

        void moveTo(int position);
        void step(int by);
    };

    void takeBars();
    void showProgress();

    RunWidgets m_widgets;
    const FileListPanel& m_files;
    const WordListPanel& m_words;
    RunController& m_controller;
    std::unique_ptr<FramePacer> m_pacer; // from the run's start until it waits for the user at its end
    BarState m_currentFileBar;
    BarState m_totalBar;
    std::optional<QString> m_currentFileText; // set by the run and not yet shown
    std::optional<QString> m_totalText;
    int m_currentFileStep = 0;
    int m_totalStep = 0;
    RunDetails m_details;
};
