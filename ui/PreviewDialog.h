#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "run/ReplaceRun.h"
#include "ui/PreviewRun.h"
#include "wordlist/WordList.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

// What the run would change, seen before it runs: the files it would change, and the selected one's
// changes, its replaced words marked. A dry run over the same files, words and options as Start's
// finds them on a thread of its own; the dialog can close at any moment, which stops it. Start
// closes the dialog and asks for the run.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // A property of the text format of a replaced word in the changes shown.
    static constexpr int replacedWordProperty = 0x100000 + 1;

    PreviewDialog(std::vector<std::string> files, morvella::WordList words,
                  const morvella::RunOptions& options, QWidget* parent = nullptr);
    ~PreviewDialog() override;

signals:
    // Start was pressed; the dialog closes.
    void startRequested();

private:
    void addFile(PreviewFile file);
    void showProgress(std::size_t done, std::size_t total);
    void runEnded(bool stopped, const QString& error);
    void showSelectedFile();

    QLabel* m_status;
    QProgressBar* m_progress;
    QTreeWidget* m_fileList;
    QTextBrowser* m_changes;
    QPushButton* m_startButton;
    QPushButton* m_closeButton;
    std::vector<PreviewFile> m_found;
    std::size_t m_fileCount = 0;
    std::unique_ptr<PreviewRun> m_run; // last: stopped and waited for before the widgets go
};
