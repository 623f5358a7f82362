#pragma once

#include <QApplication>
#include <QString>

// The application object. Every error that escapes an event handler, in the main loop or in a
// nested pump, ends up in notify() and is shown in the error box.
class MorvellaApplication : public QApplication {
    Q_OBJECT
public:
    // Sets the title "Morvella", the version and the program's icon.
    MorvellaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The error box for an error with this message. Returns on OK (and on Escape or the close box);
    // on Cancel the process ends at once, with no save offer and no clean-up.
    static void showErrorBox(const QString& message);
    // The text the error box shows for this message.
    static QString errorBoxText(const QString& message);
};
