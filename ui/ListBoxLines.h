#pragma once

#include <string>
#include <string_view>

class QListWidget;

// A list widget line keeps the exact bytes it was given (in the item's Qt::UserRole data); the
// screen shows them decoded as UTF-8.

void appendLine(QListWidget* box, std::string_view bytes);
// The bytes of line index; morvella::Exception "Out of bounds." unless 0 <= index < count.
std::string lineAt(const QListWidget* box, int index);
// The first line that contains text, ASCII letters in any case; -1 for none or for empty text.
int findLineContaining(const QListWidget* box, std::string_view text);
