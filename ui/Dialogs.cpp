/*
 * Wraps QMessageBox for plain messages, yes/no confirmations and detail boxes, each run modally
 * with exec, and builds file dialogs from stored settings: qtNameFilters turns the "|"-separated
 * filter into Qt name filters, configureFileDialog applies them with mode and suffix, and
 * QtFileDialogs::execute runs the dialog and returns the chosen names in the local 8-bit encoding.
 */
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

QString applicationTitle() {
    return QCoreApplication::applicationName();
}

void showMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool confirm(QWidget* parent, const QString& caption, const QString& text, DialogType type) {
    // Confirmation gets the question icon.
    const auto icon = type == DialogType::Warning ? QMessageBox::Warning : QMessageBox::Question;
    QMessageBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void messageBox(QWidget* parent, const QString& caption, const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

QStringList qtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts go in pairs, and a last display text without patterns is dropped: "Word
    // lists|*.words;*.txt|All|*.*" gives "Word lists (*.words *.txt)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // Empty patterns between separators are skipped, and each pattern is trimmed.
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString p = pattern.trimmed();
            patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
        }
        const QString shown = parts[i].trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        // A display text that already names its patterns in brackets is taken as it stands.
        if (shown.endsWith(QLatin1Char(')')) && joined == parts[i + 1].trimmed()) {
            result << shown;
        } else {
            result << shown + QLatin1String(" (") + joined + QLatin1Char(')');
        }
    }
    return result;
}

void configureFileDialog(QFileDialog& dialog, const FileDialogSettings& settings) {
    dialog.setAcceptMode(settings.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(settings.save               ? QFileDialog::AnyFile
                       : settings.allowMultiSelect ? QFileDialog::ExistingFiles
                                                   : QFileDialog::ExistingFile);
    // Qt asks nothing before a save over an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilters(qtNameFilters(settings.filter));
    QString suffix = settings.defaultExt;
    // Qt takes the suffix without its dot: ".words" becomes "words".
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
}

std::optional<std::vector<std::string>> QtFileDialogs::execute(QWidget* parent,
                                                               const FileDialogSettings& settings) {
    QFileDialog dialog(parent);
    configureFileDialog(dialog, settings);
    // A cancelled or closed dialog is not Accepted and yields nothing.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const QString& name : dialog.selectedFiles()) {
        paths.push_back(QFile::encodeName(name).toStdString());
    }
    return paths;
}
