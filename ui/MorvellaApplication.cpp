#include "ui/MorvellaApplication.h"

#include <QIcon>
#include <QMessageBox>

#include <cstdlib>
#include <exception>

#include "ui/Dialogs.h"

static void initResources() {
    Q_INIT_RESOURCE(morvella);
}

MorvellaApplication::MorvellaApplication(int& argc, char** argv) : QApplication(argc, argv) {
    initResources();
    setApplicationName(QStringLiteral("Morvella"));
    setApplicationVersion(QStringLiteral(MORVELLA_VERSION));
    // Ties the window to its desktop entry, whose icon a Wayland compositor then shows.
    setDesktopFileName(QStringLiteral("org.morvella.Morvella"));
    QIcon icon;
    for (int size : {16, 32, 48, 128}) {
        icon.addFile(QStringLiteral(":/icons/morvella-%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);
}

bool MorvellaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showErrorBox(QString::fromUtf8(error.what()));
    }
    return false;
}

QString MorvellaApplication::errorBoxText(const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return text + QLatin1String("\r\rPress OK to ignore and risk data corruption.\r"
                                "Press Cancel to kill the program.");
}

void MorvellaApplication::showErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    // Only the Cancel button itself ends the program: Escape and the close box go on, as OK does,
    // so that a reflex to dismiss the box does not throw away a changed word list.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == box.button(QMessageBox::Cancel)) {
        std::_Exit(EXIT_FAILURE);
    }
}
