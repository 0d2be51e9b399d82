#include "rtf/document.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Opens each input as Open does, saves it as Save does with the area's start-up font, and opens
// the saved bytes again: the text and every property the reader models must come back, and saving
// the reopened document must give the same bytes as the first save.
//
// "The same" is what a user sees, not how Qt happens to store it: a property the format leaves
// unset counts as the area's value (face, charset, size, bold, italic, underline, strike, colour)
// or as RTF's default (no pitch = 0, baseline, no highlight, paragraph values 0), so a format that
// states the default and one that leaves it out are equal. Lengths are compared in twips, the unit
// the file holds, and alignment by the four values RTF can write.

namespace {

rtf::WriteOptions areaOptions()
{
    // The area's font when the program starts (its font dialog has not been used).
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    o.defaultFont.setPointSize(8);
    return o;
}

int twips(qreal px)
{
    return qRound(px * 15);
}

QString charKey(const QTextCharFormat &f, const rtf::WriteOptions &o)
{
    const QString ownFace = f.fontFamilies().toStringList().value(0);
    const QString face = ownFace.isEmpty() ? o.defaultFont.family() : ownFace;
    const int charset = f.hasProperty(rtf::CharsetProperty) ? f.intProperty(rtf::CharsetProperty) : o.defaultCharset;
    const int pitch = f.hasProperty(rtf::PitchProperty)          ? f.intProperty(rtf::PitchProperty)
                      : ownFace.isEmpty() && o.defaultFont.fixedPitch() ? 1
                                                                         : 0;
    const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : o.defaultFont.pointSizeF();
    const bool bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : o.defaultFont.bold();
    const bool italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : o.defaultFont.italic();
    int underline = o.defaultFont.underline() ? int(QTextCharFormat::SingleUnderline) : 0;
    if (f.hasProperty(QTextFormat::TextUnderlineStyle))
        underline = int(f.underlineStyle());
    else if (f.hasProperty(QTextFormat::FontUnderline))
        underline = f.boolProperty(QTextFormat::FontUnderline) ? int(QTextCharFormat::SingleUnderline) : 0;
    const bool strike = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : o.defaultFont.strikeOut();
    const QString fg = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name()
                       : o.defaultColor.isValid()                 ? o.defaultColor.name()
                                                                  : QStringLiteral("auto");
    const QString bg = f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QStringLiteral("none");
    return QStringLiteral("%1/%2/%3 %4pt b%5 i%6 ul%7 s%8 %9 on %10 va%11 h%12")
        .arg(face)
        .arg(charset)
        .arg(pitch)
        .arg(size)
        .arg(int(bold))
        .arg(int(italic))
        .arg(underline)
        .arg(int(strike))
        .arg(fg, bg)
        .arg(int(f.verticalAlignment()))
        .arg(int(f.boolProperty(rtf::HiddenProperty)));
}

QString blockKey(const QTextBlockFormat &f)
{
    const Qt::Alignment a = f.alignment();
    const char *align = a & Qt::AlignHCenter ? "center" : a & Qt::AlignJustify ? "justify" : a & Qt::AlignRight ? "right" : "left";
    // Line spacing as RTF's \sl holds it; 0, or 100 % of the line, is single spacing.
    QString line = QStringLiteral("single");
    const qreal h = f.lineHeight();
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (qRound(h * 2.4) > 0 && qRound(h * 2.4) != 240)
            line = QStringLiteral("%1/240").arg(qRound(h * 2.4));
        break;
    case QTextBlockFormat::MinimumHeight:
        if (twips(h))
            line = QStringLiteral(">=%1").arg(twips(h));
        break;
    case QTextBlockFormat::FixedHeight:
        if (twips(h))
            line = QStringLiteral("=%1").arg(twips(h));
        break;
    default:
        break;
    }
    QString s = QStringLiteral("%1 li%2 ri%3 fi%4 sb%5 sa%6 line %7")
                    .arg(QLatin1String(align))
                    .arg(twips(f.leftMargin()))
                    .arg(twips(f.rightMargin()))
                    .arg(twips(f.textIndent()))
                    .arg(twips(f.topMargin()))
                    .arg(twips(f.bottomMargin()))
                    .arg(line);
    for (const QTextOption::Tab &t : f.tabPositions())
        s += QStringLiteral(" tab%1:%2").arg(twips(t.position)).arg(int(t.type));
    return s;
}

// One line per paragraph and one per run of characters that look alike, however the document
// splits its fragments.
QStringList describe(const QTextDocument &doc, const rtf::WriteOptions &o)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // The paragraph mark's own format too: it is what text typed at the paragraph's end takes.
        out << QStringLiteral("¶ ") + blockKey(b.blockFormat()) + QStringLiteral(" mark ") + charKey(b.charFormat(), o);
        QString runText, runFormat;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString format = charKey(it.fragment().charFormat(), o);
            if (format != runFormat && !runText.isEmpty()) {
                out << runFormat + QStringLiteral(" | ") + runText;
                runText.clear();
            }
            runFormat = format;
            runText += it.fragment().text();
        }
        if (!runText.isEmpty())
            out << runFormat + QStringLiteral(" | ") + runText;
    }
    return out;
}

// Control characters (a NUL would end the line) shown as <hh>.
QByteArray printable(const QString &s)
{
    QString out;
    for (QChar c : s.left(2000))
        out += c.unicode() < 0x20 ? QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out.toUtf8();
}

// Stops the run with the report. With FUZZ_ROUNDTRIP_ONLY set, only a report that its regular
// expression matches stops it, so that one kind of failure can be minimised without the minimiser drifting to
// another that a smaller input shows.
void fail(const char *what, const QString &was, const QString &now)
{
    const QByteArray report = QByteArray("round trip: ") + what + "\n  was: " + printable(was) + "\n  now: "
        + printable(now) + '\n';
    static const QRegularExpression only(qEnvironmentVariable("FUZZ_ROUNDTRIP_ONLY"));
    if (!only.pattern().isEmpty() && !only.match(QString::fromUtf8(report)).hasMatch())
        return;
    std::fputs(report.constData(), stderr);
    std::abort();
}

// A little before the first character where a and b part, so that a long line shows its change.
qsizetype firstDifference(const QString &a, const QString &b)
{
    qsizetype at = 0;
    while (at < std::min(a.size(), b.size()) && a[at] == b[at])
        ++at;
    return std::max<qsizetype>(0, at - 40);
}

bool compare(const QStringList &was, const QStringList &now)
{
    if (was == now)
        return true;
    qsizetype i = 0;
    while (i < std::min(was.size(), now.size()) && was[i] == now[i])
        ++i;
    const QString a = was.value(i, QStringLiteral("(end)")), b = now.value(i, QStringLiteral("(end)"));
    fail("the saved document reads back otherwise", a.mid(firstDifference(a, b), 300), b.mid(firstDifference(a, b), 300));
    return false;
}

} // namespace

// Fontconfig keeps a little memory it no longer points to when Qt first asks it for a face; that
// is the system library's, not ours, and would otherwise stop every fresh run at its first input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_roundtrip";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static const rtf::WriteOptions options = areaOptions();

    QTextDocument opened;
    rtf::readDocument(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), opened);
    const QByteArray saved = rtf::writeRtf(opened, options);
    if (std::any_of(saved.begin(), saved.end(), [](char c) { return uchar(c) >= 0x80; }))
        return fail("the saved file is not 7-bit", QString(), QString::fromLatin1(saved.left(2000))), 0;

    QTextDocument reopened;
    const rtf::Status status = rtf::readRtf(saved, reopened);
    if (!status.ok())
        return fail("the saved file does not read as RTF", QString(), status.error), 0;
    const QString was = opened.toRawText(), now = reopened.toRawText();
    if (now != was)
        return fail("the text changed", was.mid(firstDifference(was, now), 200), now.mid(firstDifference(was, now), 200)), 0;
    if (!compare(describe(opened, options), describe(reopened, options)))
        return 0;

    const QByteArray again = rtf::writeRtf(reopened, options);
    if (again != saved) {
        const QString a = QString::fromLatin1(saved), b = QString::fromLatin1(again);
        fail("a second save gives other bytes", a.mid(firstDifference(a, b), 300), b.mid(firstDifference(a, b), 300));
    }
    return 0;
}
