// The window with a long word list, offscreen: how long loading 100,000 pairs takes until the list
// is shown, and how long one keystroke in the quick search takes over 100,000 lines.
// Prints one "name value" line per figure, in milliseconds.
#include <QElapsedTimer>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/MorvellaApplication.h"
#include "ui/WordListBox.h"

namespace {

// Lines written to the list and the count the loaded list must show; the last line's index, kPairs
// - 1, is the one the "y" search must select.
constexpr int kPairs = 100000;

// Answers every file dialog with the one path given and shows nothing, so triggering the load
// action reads that file at once.
class ChosenFile : public FileDialogs {
public:
    explicit ChosenFile(std::string path) : m_path(std::move(path)) {}
    std::optional<std::vector<std::string>> execute(QWidget*, const FileDialogSettings&) override {
        return std::vector{m_path};
    }

private:
    std::string m_path;
};

// A failed open or a short write ends the process with status 1.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Takes its argument by value, so sorting leaves the caller's samples as they were. With 15 values
// it returns index 7. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One keystroke into the quick search box, until the window has painted its answer.
double keystroke(MainWindow& form, QLineEdit* search, char key) {
    // Ctrl+A then Delete clears the box, and the untimed repaint settles the window, so only the
    // one key and its repaint are measured.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Delete);
    form.repaint();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(search, key);
    form.repaint();
    return milliseconds(timer);
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the environment names one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    MorvellaApplication app(argc, argv);

    QTemporaryDir dir;
    // Every line holds "0", none but the last holds "y".
    QByteArray list;
    // A line is about 29 bytes ("word", six digits, "=replacement", up to five digits, CR LF), so
    // 32 each leaves room.
    list.reserve(kPairs * 32);
    for (int i = 0; i < kPairs - 1; ++i) {
        list += "word" + QByteArray::number(100000 + i) + "=replacement" + QByteArray::number(i) + "\r\n";
    }
    list += "lastpair0=yes\r\n";
    writeFile(dir.filePath(QStringLiteral("morvella.words")), QByteArray());
    writeFile(dir.filePath(QStringLiteral("long.words")), list);

    MainWindow form(QFile::encodeName(dir.filePath(QStringLiteral("morvella"))).toStdString());
    form.setFileDialogs(std::make_unique<ChosenFile>(
        QFile::encodeName(dir.filePath(QStringLiteral("long.words"))).toStdString()));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    auto* wordList = form.findChild<WordListBox*>(QStringLiteral("wordList"));
    auto* search = form.findChild<QLineEdit*>(QStringLiteral("quickSearchEdit"));
    auto* loadWordList = form.findChild<QAction*>(QStringLiteral("loadWordListAction"));
    if (wordList == nullptr || search == nullptr || loadWordList == nullptr) {
        std::fprintf(stderr, "the window lacks a part the benchmark needs\n");
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    // The dialog answers at once, so this figure covers reading, parsing and painting the 100,000
    // pairs.
    loadWordList->trigger();
    form.repaint();
    const double load = milliseconds(timer);
    if (wordList->count() != kPairs) {
        std::fprintf(stderr, "loaded %d lines, not %d\n", wordList->count(), kPairs);
        return 1;
    }

    search->setFocus();
    std::vector<double> first, none, last;
    // Each keystroke clears the box first, so every search is one character. The 15 rounds give 15
    // samples per figure, and the median keeps a slow outlier from moving it.
    for (int round = 0; round < 15; ++round) {
        first.push_back(keystroke(form, search, '0'));
        none.push_back(keystroke(form, search, 'q'));
        last.push_back(keystroke(form, search, 'y'));
    }
    // After the last round the box holds "y". Only "lastpair0=yes" contains a "y", so index 99,999
    // must be selected.
    if (wordList->selectedIndex() != kPairs - 1) {
        std::fprintf(stderr, "the search did not select the last line\n");
        return 1;
    }

    std::printf("load_and_show_100k_pairs_ms %.1f\n", load);
    std::printf("quick_search_keystroke_first_line_ms %.2f\n", median(first));
    std::printf("quick_search_keystroke_no_match_ms %.2f\n", median(none));
    std::printf("quick_search_keystroke_last_line_ms %.2f\n", median(last));
    return 0;
}
