#pragma once

#include <QByteArray>
#include <QLineEdit>
#include <QString>

#include <string>

// A line edit that can be given exact bytes: it shows them decoded as UTF-8 and gives them back
// unchanged for as long as it shows that text, so a word that is not UTF-8 survives the round trip
// from a list widget line and back. Text the user typed comes back as UTF-8.
class ByteLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ByteLineEdit(QWidget* parent = nullptr);

    void setBytes(const std::string& bytes);
    std::string bytes() const;
    // Empties the box and forgets the bytes it was given.
    void clearBytes();

private:
    QByteArray m_bytes;
    QString m_shownText;
    bool m_hasBytes = false;
};
