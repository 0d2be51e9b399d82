#include "document.h"

#include "buildthread.h"
#include "builder.h"
#include "reader.h"

#include <QTextDocument>

namespace rtf {

namespace {

// Where "{\rtf" starts, or -1 when data is not RTF.
qsizetype rtfStart(QByteArrayView data)
{
    // The result counts from the start of data, BOM included: a BOM and one newline give 4.
    qsizetype i = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < data.size()) {
        const char c = data[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
            break;
        ++i;
    }
    const QByteArrayView rest = data.sliced(i);
    if (rest.startsWith("{\\rtf") || rest.startsWith("{\\urtf"))
        return i;
    return -1;
}

} // namespace

bool isRtf(QByteArrayView data)
{
    return rtfStart(data) >= 0;
}

qsizetype threadedReadBytes = 256 * 1024;

Status readRtf(QByteArrayView data, QTextDocument &doc, const FirstPart *first)
{
    const qsizetype start = rtfStart(data);
    if (start < 0)
        return Status::failure(QStringLiteral("the data is not RTF"), 0);
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    {
        DocumentBuilder builder(doc);
        const QByteArrayView rtf = data.sliced(start);
        if (first && rtf.size() >= first->bytes)
            builder.setFirstPart(first);
        if (threadedReadBytes >= 0 && rtf.size() >= threadedReadBytes) {
            // Reading and Qt's building take turns otherwise: here Qt builds one batch of edits
            // while the next is read.
            BuildThread thread;
            builder.setThread(&thread);
            ThreadedSink sink(thread, builder, true);
            // The batches refer to the reader's lists: it outlives them, however the read ends.
            RtfReader reader(rtf, sink);
            thread.run([&] { reader.read(); });
            builder.setThread(nullptr);
        } else {
            RtfReader reader(rtf, builder);
            reader.read();
        }
    }
    doc.setUndoRedoEnabled(undo);
    return Status::success();
}

Status readDocument(QByteArrayView data, QTextDocument &doc, const FirstPart *first)
{
    if (isRtf(data)) {
        const Status s = readRtf(data, doc, first);
        if (s.ok())
            return s;
    }
    return readPlainText(data, doc);
}

} // namespace rtf
