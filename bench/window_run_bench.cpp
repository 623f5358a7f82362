// The window's run as a user meets it: the real window on the platform the environment names (xcb
// in Xvfb for `make bench`), the files gathered from the arguments as the program gathers its own,
// Start clicked and the warning answered Yes, timed from that answer until the message "Word
// replacement complete" is shown. The word list is the window's default list, a copy of LIST.
// Usage: morvella-window-run-bench LIST FILE...
// Prints "window_run_ms <milliseconds>" and "bar_paints <count>" (paint events of both bars).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/FileArguments.h"
#include "ui/MainWindow.h"
#include "ui/MorvellaApplication.h"

namespace {

// Answers the warning with Yes and the completion message with OK, noting when each was reached.
class RunWatcher : public QObject {
public:
    QElapsedTimer sinceYes;
    qint64 completeNs = -1;
    int barPaints = 0;
    QString unexpected;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QProgressBar*>(watched) != nullptr) {
            ++barPaints;
        }
        if (event->type() != QEvent::Show) {
            return false;
        }
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr) {
            return false;
        }
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        if (box->text() == QLatin1String("Word replacement complete")) {
            completeNs = sinceYes.nsecsElapsed();
        } else if (box->windowTitle() == QLatin1String("Warning")) {
            answer = QMessageBox::Yes;
        } else {
            unexpected = box->windowTitle() + QStringLiteral(": ") + box->text();
        }
        QTimer::singleShot(0, box, [this, box, answer] {
            if (answer == QMessageBox::Yes) {
                sinceYes.start();
            }
            if (QAbstractButton* button = box->button(answer)) {
                button->click();
            } else {
                box->reject();
            }
        });
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    MorvellaApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvella-window-run-bench LIST FILE...\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString listCopy = dir.filePath(QStringLiteral("morvella.words"));
    if (!QFile::copy(QFile::decodeName(argv[1]), listCopy)) {
        std::fprintf(stderr, "cannot copy the word list %s\n", argv[1]);
        return 1;
    }
    MainWindow form(QFile::encodeName(dir.filePath(QStringLiteral("morvella"))).toStdString());
    form.gatherFiles(fileArguments(argc - 1, argv + 1));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto* start = form.findChild<QPushButton*>(QStringLiteral("startButton"));
    if (start == nullptr) {
        std::fprintf(stderr, "the window has no Start button\n");
        return 1;
    }

    RunWatcher watcher;
    app.installEventFilter(&watcher);
    QTest::mouseClick(start, Qt::LeftButton);
    app.removeEventFilter(&watcher);
    if (!watcher.unexpected.isEmpty() || watcher.completeNs < 0) {
        std::fprintf(stderr, "the run did not complete: %s\n", qPrintable(watcher.unexpected));
        return 1;
    }
    std::printf("window_run_ms %.1f\n", static_cast<double>(watcher.completeNs) / 1e6);
    std::printf("bar_paints %d\n", watcher.barPaints);
    return 0;
}
