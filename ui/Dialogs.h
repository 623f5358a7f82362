#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

// The application title: the caption of the main window, of every plain message and of the error box.
QString applicationTitle();

// The plain message: the text, one OK button, the application title as caption.
void showMessage(QWidget* parent, const QString& text);

enum class DialogType { Confirmation, Warning };

// The confirmation dialog: Yes (the default) and No; Escape and the close box answer No.
// Returns true for Yes. The type chooses the icon: a question mark or a warning sign.
bool confirm(QWidget* parent, const QString& caption, const QString& text, DialogType type);

// The run's message box: caption, text, one OK button, no icon.
// details, when not empty, sit behind the box's "Show Details..." button.
void messageBox(QWidget* parent, const QString& caption, const QString& text, const QString& details = {});

// The stored settings of one file dialog.
struct FileDialogSettings {
    // Pairs of a display text and a pattern, all separated by "|"; patterns are separated by ";".
    QString filter{};
    // Given to a name typed without an extension, with its dot (".words"); empty for none.
    QString defaultExt{};
    bool allowMultiSelect = false;
    bool save = false;
};

// The file dialogs' seam: the window asks here, tests answer here without a native dialog.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen paths as bytes, in the dialog's order (one for a single choice or a save);
    // nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>> execute(QWidget* parent,
                                                            const FileDialogSettings& settings) = 0;
};

// The real dialogs.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::vector<std::string>> execute(QWidget* parent,
                                                    const FileDialogSettings& settings) override;
};

// Sets up dialog as the settings ask: mode, name filters, default suffix, no overwrite question.
void configureFileDialog(QFileDialog& dialog, const FileDialogSettings& settings);

// The stored filter as Qt name filters. "*.*" becomes "*": on Linux a name need not hold a dot.
QStringList qtNameFilters(const QString& filter);
