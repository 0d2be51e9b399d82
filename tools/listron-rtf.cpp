// listron-rtf: loads a document exactly as the editor's Open does and prints its text or its
// formatting runs, or saves it again exactly as Save does.

#include "platform/documentfile.h"
#include "platform/exceptions.h"
#include "platform/tapplication.h"
#include "platform/tcolor.h"
#include "platform/trichedit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <memory>

namespace {

const char Usage[] = "usage: listron-rtf text FILE\n"
                     "       listron-rtf runs FILE\n"
                     "       listron-rtf resave IN OUT\n";

void put(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printText(const QTextDocument &doc)
{
    // The document keeps line breaks as U+2028, tabs as '\t' and pictures as U+FFFC already.
    QString text;
    text.reserve(doc.characterCount());
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        text += b.text();
        text += u'\n';
    }
    put(text.toUtf8());
}

void appendJsonString(QByteArray &out, QStringView s)
{
    out += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        // U+2028 and U+2029 are valid JSON but end a line in JavaScript; escaped, each paragraph
        // stays on one line for any reader.
        if (u >= 0x20 && u != '"' && u != '\\' && u != 0x2028 && u != 0x2029)
            continue;
        out += s.sliced(plain, i - plain).toUtf8();
        plain = i + 1;
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        }
    }
    out += s.sliced(plain).toUtf8();
    out += '"';
}

// null: automatic colour, or no background.
QByteArray jsonColor(const QTextFormat &f, int property, const QColor &fallback)
{
    QColor c = fallback;
    if (f.hasProperty(property) && f.brushProperty(property).style() != Qt::NoBrush)
        c = f.brushProperty(property).color();
    return c.isValid() ? '"' + c.name().toLatin1() + '"' : QByteArray("null");
}

QByteArray jsonBool(bool b)
{
    return b ? "true" : "false";
}

// A run's properties as the editing area shows them: the character's own, else the area's font.
QByteArray runProperties(const QTextCharFormat &f, const TFont &area)
{
    const QString face = f.fontFamilies().toStringList().value(0);
    const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : qreal(area.Size());
    const bool bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold
                                                              : area.hasStyle(TFontStyle::fsBold);
    const bool italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : area.hasStyle(TFontStyle::fsItalic);
    const bool underline = f.hasProperty(QTextFormat::TextUnderlineStyle) || f.hasProperty(QTextFormat::FontUnderline)
                               ? f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline
                               : area.hasStyle(TFontStyle::fsUnderline);
    const bool strike = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut()
                                                                 : area.hasStyle(TFontStyle::fsStrikeOut);
    const char *valign = f.verticalAlignment() == QTextCharFormat::AlignSuperScript ? "super"
                         : f.verticalAlignment() == QTextCharFormat::AlignSubScript ? "sub"
                                                                                     : "baseline";
    QByteArray out = "\"font\":";
    appendJsonString(out, face.isEmpty() ? area.Name : face);
    out += ",\"size\":" + QByteArray::number(size, 'g', 6);
    out += ",\"bold\":" + jsonBool(bold) + ",\"italic\":" + jsonBool(italic);
    out += ",\"underline\":" + jsonBool(underline) + ",\"strike\":" + jsonBool(strike);
    const QColor areaColor = isSystemColor(area.Color) ? QColor() : toQColor(area.Color);
    out += ",\"color\":" + jsonColor(f, QTextFormat::ForegroundBrush, areaColor);
    out += ",\"background\":" + jsonColor(f, QTextFormat::BackgroundBrush, QColor());
    out += ",\"valign\":\"" + QByteArray(valign) + '"';
    return out;
}

void printRuns(const QTextDocument &doc, const TFont &area)
{
    QByteArray out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const Qt::Alignment a = b.blockFormat().alignment();
        const char *align = a & Qt::AlignHCenter  ? "center"
                            : a & Qt::AlignJustify ? "justify"
                            : a & Qt::AlignRight   ? "right"
                                                   : "left";
        out += "{\"align\":\"" + QByteArray(align) + "\",\"runs\":[";
        QByteArray props;
        QString text;
        bool first = true;
        const auto flush = [&] {
            if (text.isEmpty())
                return;
            out += first ? "{\"text\":" : ",{\"text\":";
            first = false;
            appendJsonString(out, text);
            out += ',' + props + '}';
            text.clear();
        };
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QByteArray p = runProperties(it.fragment().charFormat(), area);
            if (p != props)
                flush();
            props = p;
            text += it.fragment().text();
        }
        flush();
        out += "]}\n";
        if (out.size() > (1 << 20)) {
            put(out);
            out.clear();
        }
    }
    put(out);
}

int run(const QStringList &args)
{
    const QString command = args.value(1);
    if (command == u"text" && args.size() == 3) {
        QTextDocument doc;
        loadDocumentFile(args[2], doc);
        printText(doc);
        return 0;
    }
    if ((command == u"runs" && args.size() == 3) || (command == u"resave" && args.size() == 4)) {
        // A fresh editing area, as the editor starts: its font supplies what text has not of its own.
        TRichEdit area;
        QTextDocument doc;
        loadDocumentFile(args[2], doc);
        if (command == u"runs")
            printRuns(doc, area.Font());
        else
            saveDocumentFile(args[3], doc, area.writeOptions());
        return 0;
    }
    std::fputs(Usage, stderr);
    return 2;
}

// Standard error carries the error box's message and nothing else, so Qt's own chatter (about
// the runtime directory, fonts and the like) is dropped.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fputs(message.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool widgets = argc > 1 && qstrcmp(argv[1], "text") != 0;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    std::unique_ptr<QGuiApplication> app;
    if (widgets)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);

    try {
        const int code = run(args);
        std::fflush(stdout);
        if (std::ferror(stdout)) {
            std::fputs("listron-rtf: cannot write to standard output\n", stderr);
            return 1;
        }
        return code;
    } catch (...) {
        const QString message = TApplication::withFullStop(TApplication::exceptionMessage(std::current_exception()));
        std::fputs(message.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
}
