#include "ui/ListBoxLines.h"

#include <QByteArray>
#include <QListWidget>

#include "text/Errors.h"

void appendLine(QListWidget* box, std::string_view bytes) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto* item = new QListWidgetItem(QString::fromUtf8(data));
    item->setData(Qt::UserRole, data);
    box->addItem(item);
}

std::string lineAt(const QListWidget* box, int index) {
    if (index < 0 || index >= box->count())
        throw morvella::Exception("Out of bounds.");
    return box->item(index)->data(Qt::UserRole).toByteArray().toStdString();
}
