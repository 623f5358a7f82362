#include "ui/WindowSettings.h"

#include <QFile>
#include <QSettings>

#include "wordlist/WordList.h"

namespace {

const QString keepLineBreaksKey = QStringLiteral("keepLineBreaks");

} // namespace

WindowSettings::WindowSettings() {
    const std::string folder = morvella::configFolder();
    if (folder.empty()) {
        return;
    }
    m_path = QFile::decodeName(QByteArray::fromStdString(folder + "/morvella.conf"));
    const QSettings settings(m_path, QSettings::IniFormat);
    m_keepLineBreaks = settings.value(keepLineBreaksKey, false).toBool();
}

bool WindowSettings::keepLineBreaks() const {
    return m_keepLineBreaks;
}

void WindowSettings::setKeepLineBreaks(bool keep) {
    m_keepLineBreaks = keep;
    if (m_path.isEmpty()) {
        return;
    }
    // QSettings creates the folder and replaces the file whole, so a failed write loses no other
    // setting; a choice that cannot be kept only lasts as long as the window.
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(keepLineBreaksKey, keep);
}
