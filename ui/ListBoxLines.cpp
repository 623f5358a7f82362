/*
 * Each item keeps its exact bytes in Qt::UserRole data beside a UTF-8 decoded display text. So
 * bytes that are not valid UTF-8 come back unchanged from lineAt, and findLineContaining searches
 * these bytes rather than the shown text.
 */
#include "ui/ListBoxLines.h"

#include <QByteArray>
#include <QListWidget>

#include "text/Errors.h"
#include "text/TextOps.h"

void appendLine(QListWidget* box, std::string_view bytes) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto* item = new QListWidgetItem(QString::fromUtf8(data));
    item->setData(Qt::UserRole, data);
    box->addItem(item);
}

std::string lineAt(const QListWidget* box, int index) {
    if (index < 0 || index >= box->count()) {
        throw morvella::Exception("Out of bounds.");
    }
    return box->item(index)->data(Qt::UserRole).toByteArray().toStdString();
}

int findLineContaining(const QListWidget* box, std::string_view text) {
    // Empty text matches no line, though every line would contain it.
    if (text.empty()) {
        return -1;
    }
    const int count = box->count();
    for (int i = 0; i < count; ++i) {
        // Shares the line's bytes; nothing is copied or allocated per line.
        const QByteArray line = box->item(i)->data(Qt::UserRole).toByteArray();
        if (morvella::containsIgnoringCase(
                std::string_view(line.constData(), static_cast<std::size_t>(line.size())), text)) {
            return i;
        }
    }
    return -1;
}
