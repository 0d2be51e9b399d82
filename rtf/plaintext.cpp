#include "document.h"

#include "codepages.h"

#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

namespace rtf {

namespace {

QString decodePlainText(QByteArrayView data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.sliced(3));
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d(data.sliced(2));
    }
    if (data.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d(data.sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    text.clear();
    CodePageDecoder decoder;
    decoder.decode(systemCodePage(), data, text);
    return text;
}

// Every line end becomes '\n', which QTextCursor::insertText() turns into a block; the two
// characters it would read as frame boundaries become U+FFFD, and so does half a surrogate
// pair, which a UTF-16 file can hold and Qt's decoder lets through. A U+FFFC is a picture's
// mark in the document, which text has none of: it is nothing, as in an RTF file's text.
void normaliseLineEnds(QString &text)
{
    char16_t *d = reinterpret_cast<char16_t *>(text.data());
    const char16_t *s = d;
    const char16_t *end = s + text.size();
    char16_t *out = d;
    while (s < end) {
        char16_t c = *s++;
        if (c == '\r') {
            if (s < end && *s == '\n')
                ++s;
            c = '\n';
        } else if (c == 0xFDD0 || c == 0xFDD1) {
            c = 0xFFFD;
        } else if (c == QChar::ObjectReplacementCharacter) {
            continue;
        } else if (QChar::isHighSurrogate(c) && s < end && QChar::isLowSurrogate(*s)) {
            *out++ = c;
            c = *s++;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        *out++ = c;
    }
    text.truncate(out - d);
}

} // namespace

Status readPlainText(QByteArrayView data, QTextDocument &doc)
{
    QString text = decodePlainText(data);
    normaliseLineEnds(text);
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    return Status::success();
}

} // namespace rtf
