// listron-rtf: loads a document exactly as the editor's Open does and prints its text or its
// formatting runs, or saves it again exactly as Save does.

#include "platform/documentfile.h"
#include "platform/exceptions.h"
#include "platform/tapplication.h"
#include "platform/tcolor.h"
#include "platform/trichedit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

const char Usage[] = "usage: listron-rtf text FILE\n"
                     "       listron-rtf runs FILE\n"
                     "       listron-rtf resave IN OUT\n"
                     "Try 'listron-rtf --help' for more information.\n";

const QString Description = u"Loads a document exactly as the editor Листрон opens it and prints it, or saves it again\n"
                            u"exactly as the editor saves it.\n"
                            u"\n"
                            u"Commands:\n"
                            u"  text FILE      print the text in UTF-8, one paragraph or line a line, a table row's\n"
                            u"                 cells on one line with a tab between them\n"
                            u"  runs FILE      print each paragraph as one JSON object a line: its alignment, its table\n"
                            u"                 cell and list item, and its runs of text of one formatting, with their\n"
                            u"                 pictures, links and fields\n"
                            u"  resave IN OUT  save IN to OUT as RTF\n"
                            u"\n"
                            u"Exit status: 0 on success, 1 when a file cannot be read or written, 2 on a usage error."_s;

void put(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// The empty block Qt keeps in front of a table or a text box where the file has none: no
// paragraph of the file.
bool tableBlockOnly(const QTextBlock &b)
{
    return b.length() == 1 && b.blockFormat().boolProperty(rtf::TableBlockProperty);
}

// What follows a block in the text: a tab where a table row goes on to its next cell, else a line end.
// A nested table's last row ends its row, and a row of the table around it goes on after the
// cell's own paragraph that follows the nested table.
char blockEnd(const QTextBlock &b)
{
    QTextTable *table = QTextCursor(b).currentTable();
    if (!table)
        return '\n';
    const QTextTableCell cell = table->cellAt(b.position());
    if (b.position() + b.length() - 1 != cell.lastPosition())
        return '\n';
    for (int column = cell.column() + cell.columnSpan(); column < table->columns();) {
        const QTextTableCell next = table->cellAt(cell.row(), column);
        if (next.row() == cell.row())
            return '\t';
        column += std::max(1, next.columnSpan());
    }
    return '\n';
}

void printText(const QTextDocument &doc)
{
    // Tabs are '\t' and pictures U+FFFC already; a line break (U+2028) ends a line.
    QString text;
    text.reserve(doc.characterCount());
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (tableBlockOnly(b))
            continue;
        text += b.text().replace(QChar::LineSeparator, u'\n');
        text += QLatin1Char(blockEnd(b));
    }
    put(text.toUtf8());
}

// null: automatic colour, or no background.
QJsonValue jsonColor(const QTextFormat &f, int property, const QColor &fallback)
{
    QColor c = fallback;
    if (f.hasProperty(property) && f.brushProperty(property).style() != Qt::NoBrush)
        c = f.brushProperty(property).color();
    return c.isValid() ? QJsonValue(c.name()) : QJsonValue(QJsonValue::Null);
}

// A run's properties as the editing area shows them: the character's own, else the area's font.
QJsonObject runProperties(const QTextCharFormat &f, const TFont &area)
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
    const QLatin1String valign = f.verticalAlignment() == QTextCharFormat::AlignSuperScript ? "super"_L1
                                 : f.verticalAlignment() == QTextCharFormat::AlignSubScript ? "sub"_L1
                                                                                             : "baseline"_L1;
    const QColor areaColor = isSystemColor(area.Color) ? QColor() : toQColor(area.Color);
    return {
        {u"font"_s, face.isEmpty() ? area.Name : face},
        {u"size"_s, size},
        {u"bold"_s, bold},
        {u"italic"_s, italic},
        {u"underline"_s, underline},
        {u"strike"_s, strike},
        {u"color"_s, jsonColor(f, QTextFormat::ForegroundBrush, areaColor)},
        {u"background"_s, jsonColor(f, QTextFormat::BackgroundBrush, QColor())},
        {u"valign"_s, valign},
    };
}

// One compact object, one line.
QByteArray jsonLine(const QJsonObject &object)
{
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // U+2028 and U+2029 are valid JSON but end a line for JavaScript and for Unicode-aware line
    // splitters; escaped, each paragraph stays on one line for any reader. In the writer's output
    // these bytes can only stand inside a string, where the escape means the same.
    line.replace("\xe2\x80\xa8", "\\u2028");
    line.replace("\xe2\x80\xa9", "\\u2029");
    line += '\n';
    return line;
}

// A picture as the document shows it: the word naming its format, its size on screen and the
// size of its own data.
QJsonObject pictureProperties(const QTextImageFormat &f)
{
    return {
        {u"bytes"_s, f.property(rtf::PictureDataProperty).toByteArray().size()},
        {u"height"_s, qRound(f.height())},
        {u"kind"_s, QString::fromLatin1(f.property(rtf::PictureKindProperty).toByteArray())},
        {u"width"_s, qRound(f.width())},
    };
}

// The fields a character is the result of, outermost first: their instructions, and for telling
// two neighbouring fields apart, their ids.
void fieldProperties(const QTextCharFormat &f, QJsonArray &instructions, QList<int> &ids)
{
    for (const QVariant &v : f.property(rtf::FieldProperty).toList()) {
        const QVariantList field = v.toList();
        ids.append(field.value(0).toInt());
        instructions.append(field.value(1).toString());
    }
}

// Where a paragraph stands in a table (the innermost one; depth 1 is a table in the body) and in
// a list.
void blockProperties(const QTextBlock &b, QJsonObject &paragraph)
{
    if (QTextTable *table = QTextCursor(b).currentTable()) {
        int depth = 0;
        for (QTextFrame *f = table; f; f = f->parentFrame())
            depth += qobject_cast<QTextTable *>(f) != nullptr;
        const QTextTableCell cell = table->cellAt(b.position());
        paragraph.insert(u"cell"_s, QJsonObject{{u"column"_s, cell.column()},
                                                {u"columnSpan"_s, cell.columnSpan()},
                                                {u"depth"_s, depth},
                                                {u"row"_s, cell.row()},
                                                {u"rowSpan"_s, cell.rowSpan()}});
    }
    if (const QTextList *list = b.textList()) {
        const QTextListFormat f = list->format();
        paragraph.insert(u"list"_s, QJsonObject{{u"level"_s, f.intProperty(rtf::ListLevelProperty)},
                                                {u"marker"_s, rtf::listMarker(b)}});
    }
}

void printRuns(const QTextDocument &doc, const TFont &area)
{
    QByteArray out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (tableBlockOnly(b))
            continue;
        const Qt::Alignment a = b.blockFormat().alignment();
        const QLatin1String align = a & Qt::AlignHCenter  ? "center"_L1
                                    : a & Qt::AlignJustify ? "justify"_L1
                                    : a & Qt::AlignRight   ? "right"_L1
                                                           : "left"_L1;
        QJsonArray runs;
        QJsonObject props;
        QList<int> fieldIds;
        QString text;
        const auto flush = [&] {
            if (text.isEmpty())
                return;
            QJsonObject run = props;
            run.insert(u"text"_s, text);
            runs.append(run);
            text.clear();
        };
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QJsonObject p = runProperties(f, area);
            QList<int> ids;
            if (f.hasProperty(rtf::FieldProperty)) {
                QJsonArray fields;
                fieldProperties(f, fields, ids);
                p.insert(u"fields"_s, fields);
            }
            if (f.isAnchor())
                p.insert(u"link"_s, f.anchorHref());
            const QString fragment = it.fragment().text();
            if (f.isImageFormat()) {
                p.insert(u"picture"_s, pictureProperties(f.toImageFormat()));
                // Each picture is a run of its own, even beside an equal one.
                for (const QChar c : fragment) {
                    flush();
                    props = p;
                    fieldIds = ids;
                    text = c;
                }
                flush();
                continue;
            }
            if (p != props || ids != fieldIds)
                flush();
            props = p;
            fieldIds = ids;
            text += fragment;
        }
        flush();
        QJsonObject paragraph{{u"align"_s, align}, {u"runs"_s, runs}};
        blockProperties(b, paragraph);
        out += jsonLine(paragraph);
        if (out.size() > (1 << 20)) {
            put(out);
            out.clear();
        }
    }
    put(out);
}

int run(const QString &command, const QStringList &files)
{
    if (command == u"text") {
        QTextDocument doc;
        loadDocumentFile(files[0], doc);
        printText(doc);
        return 0;
    }
    // A fresh editing area, as the editor starts: its font supplies what text has not of its own.
    TRichEdit area;
    QTextDocument doc;
    loadDocumentFile(files[0], doc);
    if (command == u"runs")
        printRuns(doc, area.Font());
    else
        saveDocumentFile(files[1], doc, area.writeOptions());
    return 0;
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
    // As in the editor: a resave beyond the file size limit fails with its message instead of
    // dying of SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(u"listron-rtf"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(LISTRON_VERSION));

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    // Not addHelpOption(): its --help-all would list Qt's options for a graphical program.
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(u"command"_s, u"text, runs or resave"_s);
    parser.addPositionalArgument(u"file"_s, u"the document to read; for resave also the file to write"_s,
                                 u"FILE [OUT]"_s);
    const bool parsed = parser.parse(args);
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    const qsizetype files = command == u"resave" ? 2 : command == u"text" || command == u"runs" ? 1 : -1;
    if (parsed && (parser.isSet(help) || parser.isSet(version))) {
        // Help and version answer on standard output and need no document or display.
        const QCoreApplication app(argc, argv);
        put(parser.isSet(help) ? parser.helpText().toLocal8Bit() : QByteArray("listron-rtf " LISTRON_VERSION "\n"));
        return 0;
    }
    if (!parsed || files < 0 || positional.size() != files + 1) {
        if (!parsed)
            std::fprintf(stderr, "listron-rtf: %s\n", parser.errorText().toLocal8Bit().constData());
        std::fputs(Usage, stderr);
        return 2;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QGuiApplication> app;
    if (command == u"text")
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);

    try {
        const int code = run(command, positional.sliced(1));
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
