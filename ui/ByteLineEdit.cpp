/*
 * Keeps the given bytes with the text they decode to; bytes() returns them while the box still
 * shows exactly that text, and otherwise the shown text as UTF-8.
 */
#include "ui/ByteLineEdit.h"

ByteLineEdit::ByteLineEdit(QWidget* parent) : QLineEdit(parent) {}

void ByteLineEdit::setBytes(const std::string& bytes) {
    m_bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    m_shownText = QString::fromUtf8(m_bytes);
    m_hasBytes = true;
    setText(m_shownText);
}

std::string ByteLineEdit::bytes() const {
    if (m_hasBytes && m_shownText == text()) {
        return m_bytes.toStdString();
    }
    return text().toUtf8().toStdString();
}

void ByteLineEdit::clearBytes() {
    m_bytes.clear();
    m_shownText.clear();
    m_hasBytes = false;
    clear();
}
