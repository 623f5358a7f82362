#pragma once

#include "run/FileDiff.h"

class QTextDocument;

// A file's changes as the preview shows them: hunk by hunk, lines alike plain, removed lines on
// red and added lines on green, the replaced words in them marked more strongly (their format has
// markProperty set).
void writeChanges(QTextDocument& document, const morvella::FileDiff& diff, int markProperty);
