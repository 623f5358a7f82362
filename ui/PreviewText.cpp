/*
 * Renders a FileDiff into a QTextDocument for the preview. writeChanges builds a Writer, which
 * empties the document and sets a fixed-width font, then writes one block per line. Each hunk gets
 * a header, then every shown line with its mark and background, and the replaced-word spans in a
 * format tagged with the given property. Grey italic notes cover the line-breaks-only case, cut
 * lines, and changes beyond what the diff kept. shown() turns each byte slice into display text.
 */
#include "ui/PreviewText.h"

#include <QColor>
#include <QFontDatabase>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// Control characters become their pictures (U+2400 on), so that a lone CR or a 00 byte shows and
// the offsets stay.
QString shown(const std::string& bytes, std::size_t begin, std::size_t end) {
    // 0x00 becomes U+2400 and CR (0x0D) becomes U+240D; tab is left as it is so that indentation
    // still shows.
    QString text = QString::fromUtf8(bytes.data() + begin, static_cast<qsizetype>(end - begin));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            c = QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F) {
            c = QChar(0x2421);
        }
    }
    return text;
}

class Writer {
public:
    Writer(QTextDocument& document, int markProperty) : m_cursor(&document), m_markProperty(markProperty) {
        document.clear();
        document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_note.setForeground(QColor(0x70, 0x70, 0x70));
        m_note.setFontItalic(true);
    }

    void note(const QString& text) { line(QColor(Qt::transparent), text, m_note); }

    void header(const morvella::DiffHunk& hunk) {
        QTextCharFormat format;
        format.setForeground(QColor(0x00, 0x60, 0x80));
        // Hunk starts are zero-based and shown one-based: a beforeStart of 9 with 3 lines gives
        // -10,3.
        line(QColor(0xEE, 0xF4, 0xF8),
             QStringLiteral("@@ -%1,%2 +%3,%4 @@")
                 .arg(hunk.beforeStart + 1)
                 .arg(hunk.beforeCount())
                 .arg(hunk.afterStart + 1)
                 .arg(hunk.afterCount()),
             format);
    }

    // words must be ascending, non-overlapping byte ranges inside diffLine.text: the loop writes
    // the plain gap up to each range, then the range itself in the marked format.
    void textLine(QChar mark, const QColor& background, const QColor& wordBackground,
                  const morvella::DiffLine& diffLine, const std::vector<morvella::ByteRange>& words) {
        startBlock(background);
        QTextCharFormat plain;
        QTextCharFormat word;
        word.setBackground(wordBackground);
        word.setFontWeight(QFont::Bold);
        // Plain text never carries this property, so looking it up finds only replaced words.
        word.setProperty(m_markProperty, true);
        m_cursor.insertText(QString(mark) + QLatin1Char(' '), plain);
        std::size_t at = 0;
        for (const morvella::ByteRange& range : words) {
            m_cursor.insertText(shown(diffLine.text, at, range.begin), plain);
            m_cursor.insertText(shown(diffLine.text, range.begin, range.end), word);
            at = range.end;
        }
        // The tail after the last range; with no ranges this is the whole line.
        m_cursor.insertText(shown(diffLine.text, at, diffLine.text.size()), plain);
        if (diffLine.cut()) {
            // For a cut line, text holds only the part kept, and length gives the line's full byte
            // count.
            m_cursor.insertText(QStringLiteral(" [line cut: %1 bytes in all]").arg(diffLine.length), m_note);
        }
    }

private:
    void startBlock(const QColor& background) {
        QTextBlockFormat block;
        block.setBackground(background);
        // A cleared document already holds one empty block. The first line takes it over, so the
        // view does not open on a blank line.
        if (m_first) {
            m_cursor.setBlockFormat(block);
            m_first = false;
        } else {
            m_cursor.insertBlock(block);
        }
    }

    void line(const QColor& background, const QString& text, const QTextCharFormat& format) {
        startBlock(background);
        m_cursor.insertText(text, format);
    }

    QTextCursor m_cursor;
    int m_markProperty;
    QTextCharFormat m_note;
    bool m_first = true;
};

} // namespace

void writeChanges(QTextDocument& document, const morvella::FileDiff& diff, int markProperty) {
    Writer writer(document, markProperty);
    // Such a diff is shown as one note, with no hunks.
    if (diff.lineBreaksOnly) {
        writer.note(QStringLiteral("Only the line breaks change: they become CR LF."));
        return;
    }
    const QColor removed(0xFF, 0xEB, 0xE9), removedWord(0xFF, 0xB3, 0xAD);
    const QColor added(0xE6, 0xFF, 0xEC), addedWord(0xAB, 0xF2, 0xBC);
    for (const morvella::DiffHunk& hunk : diff.hunks) {
        writer.header(hunk);
        morvella::forEachShownLine(hunk, [&](char mark, const morvella::DiffLine& line,
                                             const std::vector<morvella::ByteRange>& words) {
            if (mark == ' ') {
                // Unchanged context lines get no background and no word ranges, even when the
                // callback passes some.
                writer.textLine(QLatin1Char(' '), QColor(Qt::transparent), {}, line, {});
            } else if (mark == '-') {
                writer.textLine(QLatin1Char('-'), removed, removedWord, line, words);
            } else {
                writer.textLine(QLatin1Char('+'), added, addedWord, line, words);
            }
        });
    }
    // Changed lines the diff did not keep are only counted, in a note after the last hunk.
    if (const std::uint64_t more = diff.changesNotKept(); more > 0) {
        writer.note(QStringLiteral("%1 more changed lines are not shown.").arg(more));
    }
}
