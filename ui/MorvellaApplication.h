#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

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

    // Runs one event handler and shows its error in the error box. Qt's own libraries are built
    // without exception support, so an error must never unwind through them: every handler is
    // entered through here, and notify() only catches what slips past.
    template <typename Handler> static bool guarded(Handler&& handler) {
        try {
            std::forward<Handler>(handler)();
            return true;
        } catch (const std::exception& error) {
            showErrorBox(QString::fromUtf8(error.what()));
        }
        return false;
    }
};
