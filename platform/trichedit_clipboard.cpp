#include "platform/trichedit.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

// Other RTF programs offer one or the other name; Qt on Windows hands over the clipboard's own
// "Rich Text Format" under the third.
const QString RtfTypes[] = {
    QStringLiteral("text/rtf"),
    QStringLiteral("application/rtf"),
    QStringLiteral("application/x-qt-windows-mime;value=\"Rich Text Format\""),
};

// Pasted HTML is laid out here and nowhere else: whatever it refers to, an image's file or web
// address or a style sheet, stays unloaded, as a paste must never fetch anything.
class PastedHtml : public QTextDocument
{
public:
    PastedHtml() { setResourceProvider([](const QUrl &) { return QVariant(); }); }

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

bool namesFiles(const QMimeData &data)
{
    if (!data.hasUrls())
        return false;
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

QByteArray rtfOf(const QMimeData &data)
{
    for (const QString &type : RtfTypes) {
        if (data.hasFormat(type)) {
            QByteArray bytes = data.data(type);
            if (rtf::isRtf(bytes))
                return bytes;
        }
    }
    return {};
}

// What a document keeps of a picture is the picture's own data, which HTML never carries: its
// images, and any other embedded object, go rather than stand as empty U+FFFC marks.
void dropObjects(QTextDocument &doc)
{
    const QString object(QChar::ObjectReplacementCharacter);
    for (QTextCursor found = doc.find(object); !found.isNull(); found = doc.find(object, found))
        found.removeSelectedText();
}

// Pasted text as the area's lines; a U+FFFC in it stands for no picture and goes, as it does
// from a file's text.
QString plainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

} // namespace

QMimeData *TRichEdit::mimeDataOf(const QTextCursor &cursor) const
{
    auto *data = new QMimeData;
    const QTextDocumentFragment selection = cursor.selection();
    QTextDocument part;
    QTextCursor(&part).insertFragment(selection);
    rtf::prepareCopy(part, *document());
    const QByteArray rtf = rtf::writeRtf(part, writeOptions());
    for (const QString &type : {RtfTypes[0], RtfTypes[1]})
        data->setData(type, rtf);
#ifdef Q_OS_WIN
    // What Windows programs look for; elsewhere the name would only clutter the offered types.
    data->setData(RtfTypes[2], rtf);
#endif
    // The HTML is made from the RTF read back, so that it too states every character's face
    // and size, the area's font included, rather than leaving them to the program pasting it.
    QTextDocument written;
    if (rtf::readRtf(rtf, written).ok())
        data->setHtml(written.toHtml());
    data->setText(selection.toPlainText());
    return data;
}

bool TRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    if (!source || namesFiles(*source))
        return false;
    // Asked on every move of a drag: the formats alone, as fetching another program's data
    // each time would make the drag crawl.
    const bool rtf = std::any_of(std::begin(RtfTypes), std::end(RtfTypes),
                                 [source](const QString &type) { return source->hasFormat(type); });
    return rtf || source->hasHtml() || source->hasText();
}

void TRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (isReadOnly() || !canInsertFromMimeData(source))
        return;
    QTextDocument pasted;
    bool rich = false;
    if (const QByteArray rtf = rtfOf(*source); !rtf.isEmpty())
        rich = rtf::readRtf(rtf, pasted).ok();
    if (!rich && source->hasHtml()) {
        // Written and read back as RTF, the HTML keeps exactly what a saved document keeps.
        PastedHtml html;
        html.setHtml(source->html());
        dropObjects(html);
        rich = rtf::readRtf(rtf::writeRtf(html, writeOptions()), pasted).ok();
    }

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (rich) {
        rtf::copyPictures(pasted, *document());
        rtf::adoptKept(pasted, *document());
        rtf::adoptLists(pasted, *document());
        cursor.insertFragment(QTextDocumentFragment(&pasted));
    }
    else
        cursor.insertText(plainLines(source->text()));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}
