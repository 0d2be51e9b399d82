#include "rtf/document.h"

#include "rtf/codepages.h"

#include <QBrush>
#include <QBuffer>
#include <QImage>
#include <QTextImageFormat>
#include <QUrl>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace rtf {
namespace {

// Readers that predate \uN (and some that ignore it) show the fallback, so it is the character in
// the code page the header names: windows-1251, or the code page of the file the document was read
// from, whatever it is, since the text kept from the file is in it and must read back the same.

const std::array<unsigned char, 0x10000> &fallbacksFor(int codePage)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<std::array<unsigned char, 0x10000>>> tables;
    const std::lock_guard<std::mutex> guard(lock);
    auto &table = tables[codePage];
    if (table)
        return *table;
    table = std::make_unique<std::array<unsigned char, 0x10000>>();
    table->fill(0);
    UErrorCode err = U_ZERO_ERROR;
    if (UConverter *conv = openConverter(codePage)) {
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char in = char(b);
            UChar out[4];
            err = U_ZERO_ERROR;
            const int n = ucnv_toUChars(conv, out, 4, &in, 1, &err);
            if (U_SUCCESS(err) && n == 1 && out[0] >= 0x80 && out[0] != 0xFFFD)
                (*table)[out[0]] = static_cast<unsigned char>(b);
        }
        ucnv_close(conv);
    }
    return *table;
}

using SymbolBytes = std::array<unsigned char, 0x10000>;

constexpr int MaxLine = 255;

enum Underline : unsigned char { NoLine, Single, Dotted, Dashed, DashDot, DashDotDot, Wavy };
enum VAlign : unsigned char { Baseline, Super, Sub };

struct CharState
{
    int font = 0;
    int halfPoints = 24;
    int color = 0;     // index in the colour table, 0 = automatic
    int highlight = 0; // index in the colour table, 0 = none
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    bool doubleStrike = false;
    Underline underline = NoLine;
    VAlign valign = Baseline;
    QByteArray underlineKind; // the file's own underline word, while underlined
    QByteArray kept;          // KeptCharProperty
    QByteArray after;         // KeptAfterProperty
    int anchor = 0;           // KeptAnchorProperty
    QString noteMark;         // NoteMarkProperty
    bool operator==(const CharState &) const = default;
};

struct FontKey
{
    QString name;
    int charset = 1;
    int pitch = 0; // \fprq; 0 (unknown) is what a reader takes when none is written
    bool operator==(const FontKey &) const = default;
};

struct FontEntry
{
    FontKey key;
    int number;
    bool kept; // the file's own, written as part of its font table
};

// Marks an automatic entry of a kept colour table, which matches no colour of the text.
constexpr QRgb AutomaticEntry = 0xFF000000u;

size_t qHash(const FontKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.charset, k.pitch);
}

struct ParaState
{
    enum Align : unsigned char { Left, Center, Right, Justify } align = Left;
    int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
    int lineRule = 0; // \sl value; 0 = single
    bool lineMult = false;
    struct Tab
    {
        int position; // twips
        int kind;     // left, centre, right, decimal, bar
        int leader;   // none, dot, hyphen, underline, thick, equal, middle dot
        bool operator==(const Tab &) const = default;
    };
    std::vector<Tab> tabs;
    bool pageBreakBefore = false; // \pagebb
    bool pageBefore = false;      // \page at its start
    bool columnBefore = false;    // \column at its start
    const QTextList *list = nullptr; // the list the paragraph is an item of
    QByteArray kept; // KeptParagraphProperty
    bool operator==(const ParaState &) const = default;
};

// Lengths come from files as any int the tokenizer gives; a written length stays within
// -INT_MAX..INT_MAX, so that it can be negated (an exact line height) and read back as it is.
int clampedInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp<double>(std::round(v), -INT_MAX, INT_MAX));
}

int twips(qreal px)
{
    return clampedInt(px * 15.0);
}

class Output
{
public:
    explicit Output(qsizetype expected, int codePage = 1251) : m_fallbacks(fallbacksFor(codePage))
    {
        m_buf.resize(qMax<qsizetype>(expected, 4096));
        m_p = m_buf.data();
        m_end = m_p + m_buf.size();
        m_lineStart = m_p;
    }

    QByteArray take()
    {
        m_buf.truncate(m_p - m_buf.data());
        return std::move(m_buf);
    }

    /// A control word (with its parameter); the delimiter is written only when the next byte
    /// would otherwise run into it.
    void word(const char *w, size_t len)
    {
        token(len, false);
        std::memcpy(m_p, w, len);
        m_p += len;
        m_pendingDelimiter = true;
    }
    void word(const char *w) { word(w, std::strlen(w)); }

    void word(const char *w, size_t len, int value)
    {
        char tmp[16];
        const size_t n = formatInt(tmp, value);
        token(len + n, false);
        std::memcpy(m_p, w, len);
        m_p += len;
        std::memcpy(m_p, tmp, n);
        m_p += n;
        m_pendingDelimiter = true;
    }
    void word(const char *w, int value) { word(w, std::strlen(w), value); }

    /// Bytes that delimit a control word before them and need none after them ("{", "}", "\\",
    /// "\'hh" and the like).
    void raw(const char *s, size_t len)
    {
        token(len, false);
        std::memcpy(m_p, s, len);
        m_p += len;
    }

    /// Text in a run whose font reads its bytes through symbolBytes' mapping (nullptr: a text
    /// font, in the header's code page).
    void text(const QChar *s, qsizetype n, const SymbolBytes *symbolBytes = nullptr)
    {
        const auto &fallbacks = m_fallbacks;
        for (const QChar *end = s + n; s != end; ++s) {
            const char16_t u = s->unicode();
            if (symbolBytes && u != u'\t' && u != 0x2028) {
                // Even a digit or a space: some readers take every byte of a symbol font as
                // U+F000 + byte, where the Symbol font's own table keeps it.
                const unsigned char b = (*symbolBytes)[u];
                unicode(u, b ? b : '?');
                continue;
            }
            if (u >= 0x20 && u < 0x7F) {
                if (u == '\\' || u == '{' || u == '}') {
                    const char esc[2] = {'\\', char(u)};
                    raw(esc, 2);
                    continue;
                }
                textByte(char(u));
                continue;
            }
            switch (u) {
            case u'\t':
                word("\\tab");
                continue;
            case 0x2028:
                word("\\line");
                continue;
            case QChar::ObjectReplacementCharacter:
                // It stands for an object only in its image format, and then the picture is
                // written in its place; alone it is nothing of the file's.
                continue;
            default:
                break;
            }
            const unsigned char fallback = fallbacks[u];
            unicode(u, fallback ? fallback : '?');
        }
    }

    /// One character as \uN and the fallback byte for readers without \u: a letter or '?' as
    /// it is, anything else as \'hh, since a digit or a space would run into the number.
    void unicode(char16_t u, unsigned char fallback)
    {
        char tmp[24] = {'\\', 'u'};
        size_t len = 2 + formatInt(tmp + 2, int(static_cast<short>(u)));
        if (fallback == '?' || (fallback >= 'A' && fallback <= 'Z') || (fallback >= 'a' && fallback <= 'z')) {
            tmp[len++] = char(fallback);
        } else {
            tmp[len++] = '\\';
            tmp[len++] = '\'';
            tmp[len++] = hexDigit(fallback >> 4);
            tmp[len++] = hexDigit(fallback & 15);
        }
        raw(tmp, len);
    }

    /// RTF kept from a file, as it was, on lines of at most MaxLine bytes: a line ends only where
    /// a reader ignores the line end (before a control word, a brace or a text byte, never inside
    /// a word or its delimiter), and an 8-bit byte is written as \'hh, which reads as the same
    /// byte. Its groups are closed where it leaves them open (a file that ends inside a kept
    /// group), and a brace that closes more than it opened is left out, so that kept RTF never
    /// ends or swallows a group of ours. \bin data, 8-bit by nature, is written as the hex
    /// digits that say the same in a picture's or an object's data; anywhere else readers skip
    /// it, so it is left out with its word.
    /// A shape's RTF around the text the writer writes in it opens groups that the rest of it
    /// closes: keepOpen groups stay open at its end, and up to mayClose braces close groups
    /// opened before it.
    void verbatim(QByteArrayView rtf, size_t keepOpen = 0, int mayClose = 0)
    {
        // For each group open in rtf, whether it is a picture's or an object's data.
        std::vector<bool> dataGroup;
        bool groupStart = false; // only "\*" since the last "{"
        static const char hex[] = "0123456789abcdef";
        const char *p = rtf.data();
        const char *const end = p + rtf.size();
        const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
        while (p < end) {
            const char *start = p;
            bool word = false;
            qint64 bin = -1;
            if (*p == '\\' && p + 1 < end && isAlpha(p[1])) {
                ++p;
                while (p < end && isAlpha(*p))
                    ++p;
                const QByteArrayView name(start + 1, p);
                const char *digits = p;
                if (p + 1 < end && *p == '-' && isDigit(p[1]))
                    ++p; // a "-" without a digit after it is text
                while (p < end && isDigit(*p))
                    ++p;
                if (name == "bin") {
                    // As the reader takes it: a count past the largest parameter is that.
                    bin = 0;
                    for (const char *d = digits; d < p && *digits != '-'; ++d)
                        bin = std::min<qint64>(bin * 10 + (*d - '0'), INT_MAX);
                }
                else if (groupStart && (name == "pict" || name == "objdata"))
                    dataGroup.back() = true;
                groupStart = false;
                word = true;
                if (p < end && *p == ' ')
                    ++p;
            } else if (*p == '\\' && p + 3 < end && p[1] == '\'' && isHex(p[2]) && isHex(p[3])) {
                p += 4;
            } else if (*p == '\\' && p + 2 < end && p[1] == '\'' && isHex(p[2])) {
                // "\'" with one digit: readers take its value, swallowing the character after it
                // unless that shapes the file; written with both digits, as they read it.
                p += 3;
                if (p < end && *p != '\\' && *p != '{' && *p != '}' && *p != '\r' && *p != '\n')
                    ++p;
                const char esc[4] = {'\\', '\'', '0', start[2]};
                raw(esc, 4);
                groupStart = false;
                continue;
            } else if (*p == '\\' && p + 1 < end && p[1] == '\'') {
                // "\'" without a digit is nothing to readers; written, it would take the next
                // character that comes, once kept data between them is left out.
                p += 2;
                continue;
            } else if (*p == '\\' && p + 1 < end && quint8(p[1]) >= 0x80) {
                // A backslash before an 8-bit byte is no symbol any reader knows. Right after
                // "{\*" it is what leaves the group without a destination word, which readers
                // skip whole: there another control symbol takes its place (\|, which LibreOffice
                // skips such a group for too, where an escape would be text to it), so that a
                // word after it does not become the group's destination.
                if (groupStart) {
                    raw("\\|", 2);
                    groupStart = false;
                }
                p += 2;
                continue;
            } else if (*p == '\\' && p + 1 < end) {
                p += 2;
            } else if (*p == '\\') {
                ++p; // a backslash the file ends on stands for nothing, and would escape our "}"
                continue;
            } else if (*p == '\r' || *p == '\n') {
                ++p;
                continue; // line ends are ours to place
            } else {
                ++p;
            }
            if (!word && !(p - start == 2 && start[1] == '*'))
                groupStart = false;
            // Written by the rules our own words and text follow, so that what we wrote and
            // read back as kept is written again in the same lines.
            if (bin >= 0) {
                const qsizetype take = qMin<qsizetype>(bin, end - p);
                if (!dataGroup.empty() && dataGroup.back())
                    for (qsizetype i = 0; i < take; ++i) {
                        textByte(hex[quint8(p[i]) >> 4]);
                        textByte(hex[quint8(p[i]) & 15]);
                    }
                p += take;
            } else if (word) {
                const char *e = p;
                if (e[-1] == ' ')
                    --e;
                this->word(start, size_t(e - start));
            } else if (*start == '{') {
                dataGroup.push_back(false);
                groupStart = true;
                raw(start, 1);
            } else if (*start == '}') {
                if (!dataGroup.empty()) {
                    dataGroup.pop_back();
                    raw(start, 1);
                } else if (mayClose > 0) {
                    --mayClose;
                    raw(start, 1);
                }
            } else if (p - start > 1) {
                raw(start, size_t(p - start));
            } else if (quint8(*start) >= 0x80) {
                const char esc[4] = {'\\', '\'', hex[quint8(*start) >> 4], hex[quint8(*start) & 15]};
                raw(esc, 4);
            } else {
                textByte(*start);
            }
        }
        for (; dataGroup.size() > keepOpen; dataGroup.pop_back())
            raw("}", 1);
    }

    /// A byte of text that needs no escape.
    void textByte(char c)
    {
        if (m_pendingDelimiter || m_p - m_lineStart >= MaxLine)
            token(1, true);
        else if (m_p == m_end)
            grow(1);
        *m_p++ = c;
        if (c == ' ' && m_p - m_lineStart >= MaxLine - 40)
            newline();
    }

    void newline()
    {
        ensure(2);
        *m_p++ = '\r';
        *m_p++ = '\n';
        m_lineStart = m_p;
        // A line end delimits a control word as well as a space does, and readers skip it.
        m_pendingDelimiter = false;
    }

private:
    static char hexDigit(int v) { return "0123456789abcdef"[v]; }

    static size_t formatInt(char *out, int v)
    {
        char tmp[12];
        size_t n = 0;
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        do {
            tmp[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        size_t len = 0;
        if (v < 0)
            out[len++] = '-';
        while (n)
            out[len++] = tmp[--n];
        return len;
    }

    // Makes room for a token of len bytes, with a line break first when the line would grow
    // past MaxLine. Text that follows a control word needs a space to end it; a backslash or a
    // brace ends it by itself.
    void token(size_t len, bool delimit)
    {
        const bool space = m_pendingDelimiter && delimit;
        m_pendingDelimiter = false;
        if (size_t(m_p - m_lineStart) + (space ? 1 : 0) + len > size_t(MaxLine)) {
            newline();
            ensure(len);
        } else {
            ensure(len + 1);
            if (space)
                *m_p++ = ' ';
        }
    }

    void ensure(size_t len)
    {
        if (size_t(m_end - m_p) < len)
            grow(len);
    }

    void grow(size_t len)
    {
        const qsizetype used = m_p - m_buf.data();
        const qsizetype line = m_lineStart - m_buf.data();
        m_buf.resize(qMax(m_buf.size() * 2, used + qsizetype(len) + 4096));
        m_p = m_buf.data() + used;
        m_lineStart = m_buf.data() + line;
        m_end = m_buf.data() + m_buf.size();
    }

    const std::array<unsigned char, 0x10000> &m_fallbacks;
    QByteArray m_buf;
    char *m_p = nullptr;
    char *m_end = nullptr;
    char *m_lineStart = nullptr;
    bool m_pendingDelimiter = false;
};

// A field the writer has open around the runs it writes.
struct FieldLevel
{
    int id;
    QString instruction;
    QString words;
};

class Writer
{
public:
    Writer(const QTextDocument &doc, const WriteOptions &options) : m_doc(doc), m_options(options)
    {
        m_formats = doc.allFormats();
        m_charStates.assign(m_formats.size(), -1);
        m_paraStates.assign(m_formats.size(), -1);
        m_fieldChainOf.assign(m_formats.size(), -2);

        const QTextFrameFormat root = doc.rootFrame()->frameFormat();
        m_keptDocument = root.property(KeptDocumentProperty).toByteArray();
        if (root.intProperty(DocumentCodePageProperty) > 0)
            m_codePage = decodedCodePage(root.intProperty(DocumentCodePageProperty));
        for (const QVariant &v : root.property(KeptFontsProperty).toList()) {
            const QVariantList e = v.toList();
            if (e.size() < 4)
                continue;
            const int number = e[0].toInt();
            const FontKey key{e[1].toString(), e[2].toInt(), e[3].toInt()};
            // A number the table gives twice reads as its first entry, so only that entry's
            // font can be written with the number.
            const bool first = !m_fontSlots.contains(number);
            if (first)
                m_fontSlots.insert(number, int(m_fonts.size()));
            m_fonts.push_back({key, number, true});
            if (first && !m_fontIndex.contains(key))
                m_fontIndex.insert(key, number);
            if (number < INT_MAX)
                m_nextFont = qMax(m_nextFont, number + 1);
        }
        if (!m_fonts.empty()) {
            m_deff = root.intProperty(DefaultFontProperty);
            m_keptFontTable = root.property(KeptFontTableProperty).toByteArray();
        }
        for (const QVariant &v : root.property(KeptColorsProperty).toList()) {
            if (!v.isValid()) {
                m_colors.push_back(AutomaticEntry);
                continue;
            }
            const QRgb rgb = v.toUInt() & 0xFFFFFF;
            m_colors.push_back(rgb);
            if (!m_colorIndex.contains(rgb))
                m_colorIndex.insert(rgb, int(m_colors.size()));
        }

        const QFont &f = options.defaultFont;
        m_defaultKey = {f.family(), options.defaultCharset, f.fixedPitch() ? 1 : 0};
        m_default.font = fontIndex(m_defaultKey);
        qreal pt = f.pointSizeF();
        if (pt <= 0 && f.pixelSize() > 0)
            pt = f.pixelSize() * 72.0 / 96.0;
        m_default.halfPoints = pt > 0 ? int(std::lround(pt * 2)) : 24;
        m_default.bold = f.weight() >= QFont::DemiBold;
        m_default.italic = f.italic();
        m_default.underline = f.underline() ? Single : NoLine;
        m_default.strike = f.strikeOut();
        m_default.color = options.defaultColor.isValid() ? colorIndex(options.defaultColor) : 0;
        // Text of a file that names no default font, and no font of its own, was read in the
        // area's font: where the \deff0 readers take then is a symbol font, which would read it
        // as symbols, the saved file names the area's font.
        if (!m_fonts.empty() && !root.hasProperty(DefaultFontProperty) && symbolBytes(m_deff) && !symbolBytes(m_default.font))
            m_deff = m_default.font;
    }

    QByteArray write()
    {
        collect();
        Output out(m_doc.characterCount() * 2 + 256 + m_fonts.size() * 64 + m_colors.size() * 32, m_codePage);
        header(out);
        body(out);
        out.raw("}", 1);
        return out.take();
    }

private:
    // In the order the body writes them, so that a document read back gives the same tables.
    void collect() { collect(m_doc.rootFrame()); }

    void collect(QTextFrame *frame)
    {
        auto *t = qobject_cast<QTextTable *>(frame);
        if (!t) {
            for (auto it = frame->begin(); !it.atEnd(); ++it) {
                if (it.currentFrame())
                    collect(it.currentFrame());
                else
                    collect(it.currentBlock());
            }
            return;
        }
        for (int r = 0; r < t->rows(); ++r) {
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue;
                const QTextFormat f = cell.format();
                QColor color;
                if (solidColor(f, QTextFormat::BackgroundBrush, color))
                    colorIndex(color);
                for (int side : {QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellLeftBorderBrush,
                                 QTextFormat::TableCellBottomBorderBrush, QTextFormat::TableCellRightBorderBrush})
                    if (solidColor(f, side, color))
                        colorIndex(color);
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    if (it.currentFrame())
                        collect(it.currentFrame());
                    else
                        collect(it.currentBlock());
                }
            }
        }
    }

    void collect(const QTextBlock &b)
    {
        paraState(b.blockFormatIndex());
        charState(b.charFormatIndex());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            charState(it.fragment().charFormatIndex());
    }

    // The number of the font: the file's own entry when it has one, else a new one after them.
    int fontIndex(const FontKey &key)
    {
        auto it = m_fontIndex.constFind(key);
        if (it != m_fontIndex.constEnd())
            return *it;
        // Past the file's own numbers, unless the file took the top of the range: then the
        // lowest numbers it left free.
        int number;
        if (m_nextFont < INT_MAX && !m_fontSlots.contains(m_nextFont)) {
            number = m_nextFont++;
        } else {
            while (m_fontSlots.contains(m_lowFreeFont))
                ++m_lowFreeFont;
            number = m_lowFreeFont;
        }
        m_fontSlots.insert(number, int(m_fonts.size()));
        m_fonts.push_back({key, number, false});
        m_fontIndex.insert(key, number);
        return number;
    }

    int colorIndex(const QColor &c)
    {
        const QRgb rgb = c.rgb() & 0xFFFFFF;
        auto it = m_colorIndex.constFind(rgb);
        if (it != m_colorIndex.constEnd())
            return *it;
        m_colors.push_back(rgb);
        const int i = int(m_colors.size()); // entry 0 is the automatic colour
        m_colorIndex.insert(rgb, i);
        return i;
    }

    static bool solidColor(const QTextFormat &f, int property, QColor &out)
    {
        if (!f.hasProperty(property))
            return false;
        const QBrush b = f.brushProperty(property);
        if (b.style() == Qt::NoBrush)
            return false;
        out = b.color();
        return out.isValid();
    }

    const CharState &charState(int formatIndex)
    {
        int &slot = m_charStates[formatIndex];
        if (slot >= 0)
            return m_states[slot];
        const QTextCharFormat f = m_formats.at(formatIndex).toCharFormat();
        CharState s = m_default;

        QString face = f.property(QTextFormat::FontFamilies).toStringList().value(0);
        if (!face.isEmpty()) {
            const int charset = f.hasProperty(CharsetProperty) ? f.intProperty(CharsetProperty)
                                                               : m_options.defaultCharset;
            const int pitch = f.hasProperty(PitchProperty) ? f.intProperty(PitchProperty) : 0;
            s.font = fontIndex({face, charset, pitch});
        } else if (f.hasProperty(CharsetProperty) || f.hasProperty(PitchProperty)) {
            // A font entry without a name: the area's face, with the entry's charset and pitch.
            const FontKey &d = m_defaultKey;
            s.font = fontIndex({d.name, f.hasProperty(CharsetProperty) ? f.intProperty(CharsetProperty) : d.charset,
                                f.hasProperty(PitchProperty) ? f.intProperty(PitchProperty) : d.pitch});
        }
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            s.halfPoints = int(std::lround(f.fontPointSize() * 2));
        if (f.hasProperty(QTextFormat::FontWeight))
            s.bold = f.fontWeight() >= QFont::DemiBold;
        if (f.hasProperty(QTextFormat::FontItalic))
            s.italic = f.fontItalic();
        if (f.hasProperty(QTextFormat::TextUnderlineStyle)) {
            switch (f.underlineStyle()) {
            case QTextCharFormat::NoUnderline: s.underline = NoLine; break;
            case QTextCharFormat::DotLine: s.underline = Dotted; break;
            case QTextCharFormat::DashUnderline: s.underline = Dashed; break;
            case QTextCharFormat::DashDotLine: s.underline = DashDot; break;
            case QTextCharFormat::DashDotDotLine: s.underline = DashDotDot; break;
            case QTextCharFormat::WaveUnderline: s.underline = Wavy; break;
            default: s.underline = Single; break;
            }
        } else if (f.hasProperty(QTextFormat::FontUnderline)) {
            s.underline = f.boolProperty(QTextFormat::FontUnderline) ? Single : NoLine;
        }
        if (f.hasProperty(QTextFormat::FontStrikeOut))
            s.strike = f.fontStrikeOut();
        QColor c;
        if (solidColor(f, QTextFormat::ForegroundBrush, c))
            s.color = colorIndex(c);
        if (solidColor(f, QTextFormat::BackgroundBrush, c))
            s.highlight = colorIndex(c);
        switch (f.verticalAlignment()) {
        case QTextCharFormat::AlignSuperScript: s.valign = Super; break;
        case QTextCharFormat::AlignSubScript: s.valign = Sub; break;
        default: s.valign = Baseline; break;
        }
        s.hidden = f.boolProperty(HiddenProperty);
        s.doubleStrike = s.strike && f.boolProperty(DoubleStrikeProperty);
        if (s.underline != NoLine)
            s.underlineKind = f.property(UnderlineKindProperty).toByteArray();
        s.kept = f.property(KeptCharProperty).toByteArray();
        s.after = f.property(KeptAfterProperty).toByteArray();
        s.anchor = f.intProperty(KeptAnchorProperty);
        s.noteMark = f.stringProperty(NoteMarkProperty);

        slot = int(m_states.size());
        m_states.push_back(s);
        return m_states.back();
    }

    const ParaState &paraState(int formatIndex)
    {
        int &slot = m_paraStates[formatIndex];
        if (slot >= 0)
            return m_paras[slot];
        const QTextBlockFormat f = m_formats.at(formatIndex).toBlockFormat();
        ParaState p;
        const Qt::Alignment a = f.alignment();
        p.align = a & Qt::AlignHCenter   ? ParaState::Center
                  : a & Qt::AlignJustify ? ParaState::Justify
                  : a & Qt::AlignRight   ? ParaState::Right
                                         : ParaState::Left;
        p.left = twips(f.leftMargin());
        p.right = twips(f.rightMargin());
        p.first = f.hasProperty(ListFirstIndentProperty) ? std::clamp(f.intProperty(ListFirstIndentProperty), -(1 << 24), 1 << 24)
                                                         : twips(f.textIndent());
        if (f.objectIndex() >= 0) {
            p.list = qobject_cast<QTextList *>(m_doc.object(f.objectIndex()));
            if (p.list && !m_listNumber.contains(p.list)) {
                m_listNumber.insert(p.list, 0);
                m_lists.push_back(p.list);
            }
        }
        p.before = twips(f.topMargin());
        p.after = twips(f.bottomMargin());
        switch (f.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            if (f.lineHeight() > 0) {
                p.lineRule = clampedInt(f.lineHeight() * 2.4);
                p.lineMult = true;
            }
            break;
        case QTextBlockFormat::MinimumHeight:
            p.lineRule = twips(f.lineHeight());
            break;
        case QTextBlockFormat::FixedHeight:
            p.lineRule = -twips(f.lineHeight());
            break;
        default:
            break;
        }
        if (p.lineRule == 240 && p.lineMult) {
            p.lineRule = 0;
            p.lineMult = false;
        }
        const QList<int> kept = f.property(TabStopsProperty).value<QList<int>>();
        if (!kept.isEmpty() && kept.size() % 3 == 0) {
            for (qsizetype i = 0; i < kept.size(); i += 3)
                p.tabs.push_back({kept[i], std::clamp(kept[i + 1], 0, 4), std::clamp(kept[i + 2], 0, 6)});
        } else {
            for (const QTextOption::Tab &t : f.tabPositions()) {
                const int kind = t.type == QTextOption::CenterTab ? 1
                    : t.type == QTextOption::RightTab             ? 2
                    : t.type == QTextOption::DelimiterTab         ? 3
                                                                  : 0;
                p.tabs.push_back({twips(t.position), kind, 0});
            }
        }
        if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) {
            p.pageBreakBefore = f.boolProperty(PageBreakBeforeProperty);
            p.pageBefore = !p.pageBreakBefore;
        }
        p.columnBefore = f.boolProperty(ColumnBreakProperty);
        p.kept = f.property(KeptParagraphProperty).toByteArray();

        slot = int(m_paras.size());
        m_paras.push_back(std::move(p));
        return m_paras.back();
    }

    /// The fields the text of a char format is the result of, outermost first: an index in
    /// m_fieldChains, -1 for none.
    int fieldChain(int formatIndex)
    {
        int &slot = m_fieldChainOf[size_t(formatIndex)];
        if (slot != -2)
            return slot;
        const QTextFormat &f = m_formats.at(formatIndex);
        std::vector<FieldLevel> chain;
        for (const QVariant &v : f.property(FieldProperty).toList()) {
            const QVariantList level = v.toList();
            if (level.size() >= 3)
                chain.push_back({level[0].toInt(), level[1].toString(), level[2].toString()});
        }
        const QString href = f.property(QTextFormat::AnchorHref).toString();
        if (chain.empty() && f.boolProperty(QTextFormat::IsAnchor) && !href.isEmpty()) {
            // A link that came from elsewhere; a place alone is a link inside the document.
            auto it = m_linkIds.constFind(href);
            if (it == m_linkIds.constEnd())
                it = m_linkIds.insert(href, -1 - int(m_linkIds.size()));
            QString quoted = href;
            quoted.replace(u'\\', QStringLiteral("\\\\")).remove(u'"');
            const qsizetype hash = quoted.indexOf(u'#');
            const QString instruction = hash == 0 ? QStringLiteral("HYPERLINK \\l \"%1\"").arg(quoted.sliced(1))
                : hash > 0 ? QStringLiteral("HYPERLINK \"%1\" \\l \"%2\"").arg(quoted.first(hash), quoted.sliced(hash + 1))
                           : QStringLiteral("HYPERLINK \"%1\"").arg(quoted);
            chain.push_back({*it, instruction, QString()});
        }
        if (chain.empty())
            return slot = -1;
        slot = int(m_fieldChains.size());
        m_fieldChains.push_back(std::move(chain));
        return slot;
    }

    /// Closes the open fields that the chain does not continue and opens the chain's others;
    /// a run's group must be closed before. Closing a field group undoes the paragraph words
    /// written inside it, so they are written again.
    void syncFields(Output &out, int chainIndex)
    {
        static const std::vector<FieldLevel> none;
        const std::vector<FieldLevel> &chain = chainIndex >= 0 ? m_fieldChains[size_t(chainIndex)] : none;
        size_t common = 0;
        while (common < m_openFields.size() && common < chain.size() && m_openFields[common].id == chain[common].id)
            ++common;
        if (common < m_openFields.size()) {
            for (size_t i = m_openFields.size(); i > common; --i)
                out.raw("}}", 2);
            m_openFields.resize(common);
            if (m_pardDepth > common && m_para)
                paragraph(out, *m_para, m_paraDepth);
        }
        for (size_t i = common; i < chain.size(); ++i) {
            const FieldLevel &f = chain[i];
            out.raw("{", 1);
            out.word("\\field");
            for (const QString &w : f.words.split(u'\\', Qt::SkipEmptyParts)) {
                if (w == u"fldlock" || w == u"flddirty" || w == u"fldedit" || w == u"fldpriv")
                    out.word(("\\" + w.toLatin1()).constData());
            }
            out.raw("{\\*", 3);
            out.word("\\fldinst");
            out.raw("{", 1);
            out.text(f.instruction.constData(), f.instruction.size());
            out.raw("}}{", 3);
            out.word("\\fldrslt");
            m_openFields.push_back(f);
        }
        m_chain = chainIndex;
    }

    /// Whether the fields open are those of chainIndex's chain, none more and none less.
    bool openFieldsAre(int chainIndex) const
    {
        static const std::vector<FieldLevel> none;
        const std::vector<FieldLevel> &chain = chainIndex >= 0 ? m_fieldChains[size_t(chainIndex)] : none;
        return chain.size() == m_openFields.size()
            && std::equal(chain.begin(), chain.end(), m_openFields.begin(),
                          [](const FieldLevel &a, const FieldLevel &b) { return a.id == b.id; });
    }

    /// A chain of the open fields that chainIndex's chain continues.
    int commonFields(int chainIndex)
    {
        const std::vector<FieldLevel> *to = chainIndex >= 0 ? &m_fieldChains[size_t(chainIndex)] : nullptr;
        size_t common = 0;
        while (to && common < m_openFields.size() && common < to->size() && m_openFields[common].id == (*to)[common].id)
            ++common;
        if (common == 0)
            return -1;
        m_fieldChains.emplace_back(m_openFields.begin(), m_openFields.begin() + qsizetype(common));
        return int(m_fieldChains.size()) - 1;
    }

    /// How the reader takes the bytes of a font's text: nullptr for a text font.
    const SymbolBytes *symbolBytes(int font) const
    {
        const auto it = m_fontSlots.constFind(font);
        if (it == m_fontSlots.constEnd())
            return nullptr;
        const FontKey &f = m_fonts[size_t(*it)].key;
        if (isSymbolFontName(f.name))
            return &symbolFontBytes(true);
        return f.charset == 2 ? &symbolFontBytes(false) : nullptr;
    }

    // A ';' would end the entry, readers trim the spaces at a name's edges, and a control
    // character written as text is a control word (\tab) that a font table ignores; all of those
    // are written escaped, which readers take as part of the name.
    static void fontName(Output &out, const QString &name)
    {
        qsizetype lead = 0, trail = name.size();
        while (lead < trail && name[lead] == u' ')
            ++lead;
        while (trail > lead && name[trail - 1] == u' ')
            --trail;
        static const char hex[] = "0123456789abcdef";
        const auto escaped = [&out](char16_t c) {
            const char esc[4] = {'\\', '\'', hex[c >> 4], hex[c & 15]};
            out.raw(esc, 4);
        };
        for (qsizetype i = 0; i < lead; ++i)
            escaped(u' ');
        for (qsizetype at = lead; at < trail;) {
            qsizetype end = at;
            while (end < trail && name[end] != u';' && name[end].unicode() >= 0x20)
                ++end;
            out.text(name.constData() + at, end - at);
            if (end < trail)
                escaped(name[end].unicode());
            at = end + 1;
        }
        for (qsizetype i = trail; i < name.size(); ++i)
            escaped(u' ');
    }

    void header(Output &out)
    {
        out.raw("{", 1);
        out.word("\\rtf1");
        out.word("\\ansi");
        out.word("\\ansicpg", m_codePage);
        out.word("\\deff", m_deff);
        out.word("\\uc1");
        out.newline();
        out.raw("{", 1);
        out.word("\\fonttbl");
        // The fonts the text adds come first: the file's table is then read from the state it was
        // read from in the file, whatever it leaves behind (an entry without its ";", a word
        // that turns the rest of the table into another destination), and adds the same fonts.
        for (const FontEntry &e : m_fonts) {
            if (e.kept)
                continue;
            // Through verbatim(), as the entry will be once it is read back as the file's own.
            const FontKey &f = e.key;
            Output entry(64, m_codePage);
            entry.raw("{", 1);
            entry.word("\\f", e.number);
            entry.word("\\fnil");
            entry.word("\\fcharset", f.charset);
            if (f.pitch > 0)
                entry.word("\\fprq", f.pitch);
            fontName(entry, f.name);
            entry.raw(";}", 2);
            out.verbatim(entry.take());
        }
        out.verbatim(m_keptFontTable);
        out.raw("}", 1);
        out.newline();
        out.raw("{", 1);
        out.word("\\colortbl");
        out.raw(";", 1);
        for (QRgb c : m_colors) {
            if (c == AutomaticEntry) {
                out.raw(";", 1);
                continue;
            }
            out.word("\\red", qRed(c));
            out.word("\\green", qGreen(c));
            out.word("\\blue", qBlue(c));
            out.raw(";", 1);
        }
        out.raw("}", 1);
        out.newline();
        listTables(out);
        if (!m_keptDocument.isEmpty()) {
            out.verbatim(m_keptDocument);
            out.newline();
        }
    }

    // One \list per \ls the document's lists have (a list without one, such as the older
    // numbering, gets a number of its own), with each level as the document's list of that
    // level says and the others numbered plainly.
    void listTables(Output &out)
    {
        if (m_listNumber.isEmpty())
            return;
        int next = 1;
        for (const QTextList *l : m_lists)
            next = std::max(next, std::min(l->format().intProperty(ListNumberProperty), 1 << 20) + 1);
        std::map<int, std::map<int, QTextListFormat>> levels; // by \ls, then level
        QHash<int, int> chains;                                // the \ls of each chain without one
        for (const QTextList *l : m_lists) {
            const QTextListFormat f = l->format();
            int ls = f.intProperty(ListNumberProperty);
            if (ls <= 0) {
                // Old numbering and lists from elsewhere: one \ls for each of their levels' lists,
                // the parts of one list together.
                if (!f.hasProperty(ListChainProperty))
                    ls = next++;
                else if (const auto c = chains.constFind(f.intProperty(ListChainProperty)); c != chains.constEnd())
                    ls = *c;
                else
                    ls = chains[f.intProperty(ListChainProperty)] = next++;
            }
            m_listNumber[l] = ls;
            levels[ls].try_emplace(std::clamp(f.intProperty(ListLevelProperty), 0, 8), f);
        }
        // A level's text is read in the font it names, else in the default font: where that is a
        // symbol font, which would take a bullet's character for one of its own symbols, the
        // levels name the area's font.
        const int textFont = symbolBytes(m_deff) && !symbolBytes(m_default.font) ? m_default.font : -1;
        out.raw("{", 1);
        out.word("\\*");
        out.word("\\listtable");
        for (const auto &[ls, byLevel] : levels) {
            out.raw("{", 1);
            out.word("\\list");
            out.word("\\listtemplateid", ls);
            for (int level = 0; level < 9; ++level) {
                const auto f = byLevel.find(level);
                listLevel(out, level, f == byLevel.end() ? nullptr : &f->second, textFont);
            }
            out.word("\\listid", ls);
            out.raw("}", 1);
            out.newline();
        }
        out.raw("}", 1);
        out.newline();
        out.raw("{", 1);
        out.word("\\*");
        out.word("\\listoverridetable");
        for (const auto &entry : levels) {
            out.raw("{", 1);
            out.word("\\listoverride");
            out.word("\\listid", entry.first);
            out.word("\\listoverridecount0");
            out.word("\\ls", entry.first);
            out.raw("}", 1);
        }
        out.raw("}", 1);
        out.newline();
    }

    static void listLevel(Output &out, int level, const QTextListFormat *f, int font)
    {
        int nfc = 0;
        bool bullet = false;
        if (f) {
            switch (f->style()) {
            case QTextListFormat::ListLowerAlpha: nfc = 4; break;
            case QTextListFormat::ListUpperAlpha: nfc = 3; break;
            case QTextListFormat::ListLowerRoman: nfc = 2; break;
            case QTextListFormat::ListUpperRoman: nfc = 1; break;
            case QTextListFormat::ListDisc:
            case QTextListFormat::ListCircle:
            case QTextListFormat::ListSquare: nfc = 23; bullet = true; break;
            case QTextListFormat::ListStyleUndefined: nfc = 255; break;
            default: break;
            }
        }
        out.raw("{", 1);
        out.word("\\listlevel");
        out.word("\\levelnfc", nfc);
        out.word("\\levelnfcn", nfc);
        out.word("\\leveljc0");
        out.word("\\levelfollow0");
        out.word("\\levelstartat", f && f->hasProperty(ListStartProperty) ? f->intProperty(ListStartProperty) : 1);
        if (f && f->boolProperty(ListNoRestartProperty))
            out.word("\\levelnorestart1");
        QString prefix, suffix = QStringLiteral(".");
        // The marker from its first number to its last, each number a character naming its level.
        QString numbers = QString(QChar(char16_t(std::clamp(level, 0, 8))));
        if (bullet) {
            prefix = f->stringProperty(ListBulletProperty);
            if (prefix.isEmpty())
                prefix = QStringLiteral("\u2022");
            suffix.clear();
        } else if (f) {
            prefix = f->numberPrefix();
            suffix = f->numberSuffix();
            if (f->hasProperty(ListNumbersProperty) && !f->stringProperty(ListNumbersProperty).isEmpty())
                numbers = f->stringProperty(ListNumbersProperty);
        }
        // A level whose text has no place for its number keeps its kind: the levels below may show it.
        const bool number = nfc != 23 && nfc != 255 && !(f && f->boolProperty(ListNoNumberProperty));
        if (!number)
            numbers.clear();
        // The places of the numbers stay within ListPlacesRoom: every level's place is kept, and as
        // much of the text between them as there is room for.
        if (numbers.size() > ListPlacesRoom) {
            qsizetype places = std::count_if(numbers.begin(), numbers.end(), [](QChar c) { return c.unicode() < 9; });
            qsizetype room = ListPlacesRoom - std::min(places, ListPlacesRoom);
            QString kept;
            for (const QChar c : std::as_const(numbers))
                if (c.unicode() < 9 ? places-- > 0 && kept.size() < ListPlacesRoom : room-- > 0)
                    kept += c;
            numbers = kept;
        }
        fitListMarker(prefix, suffix, numbers.size(), !numbers.isEmpty());
        // The marker's length first, then its text with each level's number as a byte of its own.
        // A byte from 0x80 on is a character of the document's code page to some readers, so it
        // comes as its Unicode value too (which readers of bytes skip).
        const auto byte = [](QByteArray &to, unsigned value) {
            char hex[5];
            if (value >= 0x80)
                to += "\\u" + QByteArray::number(value);
            std::snprintf(hex, sizeof hex, "\\'%02x", value & 0xFF);
            to.append(hex, 4);
        };
        QByteArray bytes;
        byte(bytes, unsigned(prefix.size() + suffix.size() + numbers.size()));
        if (font >= 0)
            out.word("\\f", font);
        out.raw("{", 1);
        out.word("\\leveltext");
        out.raw(bytes.constData(), bytes.size());
        out.text(prefix.constData(), prefix.size());
        QByteArray places;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            if (numbers[i].unicode() < 9) {
                // A level below 9, a place within 127 characters.
                bytes.clear();
                byte(bytes, numbers[i].unicode());
                out.raw(bytes.constData(), bytes.size());
                byte(places, unsigned(prefix.size() + i + 1));
            } else {
                out.text(numbers.constData() + i, 1);
            }
        }
        out.text(suffix.constData(), suffix.size());
        out.raw(";}", 2);
        out.raw("{", 1);
        out.word("\\levelnumbers");
        out.raw(places.constData(), places.size());
        out.raw(";}", 2);
        out.word("\\fi", -360);
        out.word("\\li", 720 * (level + 1));
        out.raw("}", 1);
    }

    void paragraph(Output &out, const ParaState &p, int depth)
    {
        paragraph(out, p);
        if (depth > 0)
            out.word("\\intbl");
        if (depth > 1)
            out.word("\\itap", depth);
        if (p.list) {
            out.word("\\ls", m_listNumber.value(p.list));
            out.word("\\ilvl", std::clamp(p.list->format().intProperty(ListLevelProperty), 0, 8));
        }
        m_pardDepth = m_openFields.size();
    }

    static void paragraph(Output &out, const ParaState &p)
    {
        out.word("\\pard");
        if (p.align == ParaState::Center)
            out.word("\\qc");
        else if (p.align == ParaState::Right)
            out.word("\\qr");
        else if (p.align == ParaState::Justify)
            out.word("\\qj");
        if (p.left)
            out.word("\\li", p.left);
        if (p.right)
            out.word("\\ri", p.right);
        if (p.first)
            out.word("\\fi", p.first);
        if (p.before)
            out.word("\\sb", p.before);
        if (p.after)
            out.word("\\sa", p.after);
        if (p.lineRule) {
            out.word("\\sl", p.lineRule);
            out.word("\\slmult", p.lineMult ? 1 : 0);
        }
        if (p.pageBreakBefore)
            out.word("\\pagebb");
        static const char *const kinds[] = {nullptr, "\\tqc", "\\tqr", "\\tqdec"};
        static const char *const leaders[] = {nullptr, "\\tldot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq", "\\tlmdot"};
        for (const ParaState::Tab &t : p.tabs) {
            if (leaders[t.leader])
                out.word(leaders[t.leader]);
            if (t.kind == 4) {
                out.word("\\tb", t.position);
                continue;
            }
            if (kinds[t.kind])
                out.word(kinds[t.kind]);
            out.word("\\tx", t.position);
        }
        out.verbatim(p.kept);
    }

    static void underline(Output &out, Underline u)
    {
        switch (u) {
        case NoLine: out.word("\\ulnone"); break;
        case Single: out.word("\\ul"); break;
        case Dotted: out.word("\\uld"); break;
        case Dashed: out.word("\\uldash"); break;
        case DashDot: out.word("\\uldashd"); break;
        case DashDotDot: out.word("\\uldashdd"); break;
        case Wavy: out.word("\\ulwave"); break;
        }
    }

    // Writes the words that turn from into to. Only from's properties can be off-words, and
    // from is always the base state, so every reader can undo them by closing the group.
    static void change(Output &out, const CharState &from, const CharState &to)
    {
        if (from.font != to.font)
            out.word("\\f", to.font);
        if (from.halfPoints != to.halfPoints)
            out.word("\\fs", to.halfPoints);
        if (from.bold != to.bold)
            out.word(to.bold ? "\\b" : "\\b0");
        if (from.italic != to.italic)
            out.word(to.italic ? "\\i" : "\\i0");
        if (from.underline != to.underline || from.underlineKind != to.underlineKind) {
            if (to.underlineKind.isEmpty()) {
                underline(out, to.underline);
            } else {
                const QByteArray w = '\\' + to.underlineKind;
                out.word(w.constData(), size_t(w.size()));
            }
        }
        if (from.strike != to.strike || from.doubleStrike != to.doubleStrike)
            out.word(!to.strike ? "\\strike0" : to.doubleStrike ? "\\striked1" : "\\strike");
        if (from.color != to.color)
            out.word("\\cf", to.color);
        if (from.highlight != to.highlight) {
            // \highlight for the readers that know no other; \chcbpat for those that keep
            // \highlight to a fixed palette of sixteen.
            out.word("\\chcbpat", to.highlight);
            out.word("\\highlight", to.highlight);
        }
        if (from.valign != to.valign)
            out.word(to.valign == Super ? "\\super" : to.valign == Sub ? "\\sub" : "\\nosupersub");
        if (from.hidden != to.hidden)
            out.word(to.hidden ? "\\v" : "\\v0");
        if (from.kept != to.kept)
            out.verbatim(to.kept);
    }

    // The area's default state is set once, explicitly, so that no reader falls back on RTF's own
    // defaults or on its own area's; every run that differs from it is a group of its own, since
    // some readers cannot turn \highlight or \super off again in place (AbiWord takes
    // \highlight0 for black and ignores \nosupersub and \plain).
    void body(Output &out)
    {
        m_text = m_doc.toRawText();
        // An empty document still has its one paragraph; it ends with the file instead of with a
        // \par, unless its mark has a format of its own, which only a \par can carry.
        const QTextBlock firstBlock = m_doc.begin();
        m_emptyDocument = m_doc.blockCount() == 1 && firstBlock.length() <= 1
            && charState(firstBlock.charFormatIndex()) == m_default;
        frame(out, m_doc.rootFrame(), 0);
        out.verbatim(m_doc.rootFrame()->frameFormat().property(KeptEndProperty).toByteArray());
    }

    // The block Qt keeps in front of a table at the start of a document or a cell, where the
    // file had no paragraph. Between two tables it is written: without a paragraph between
    // them, they would be read back as one.
    static bool isTableBlock(const std::vector<QTextFrame::iterator> &items, size_t i)
    {
        const QTextBlock b = items[i].currentBlock();
        return i + 1 < items.size() && items[i + 1].currentFrame() && b.length() <= 1
            && b.blockFormat().boolProperty(TableBlockProperty);
    }

    static bool isTextBox(const QTextFrame *f)
    {
        return !qobject_cast<const QTextTable *>(f) && f->frameFormat().hasProperty(TextBoxProperty);
    }

    // A frame's blocks and tables, in order; depth is the table depth of its paragraphs.
    // lastEnd, when given, ends the frame's last paragraph instead of \par (a cell's end).
    void frame(Output &out, QTextFrame *f, int depth, const char *lastEnd = nullptr)
    {
        std::vector<QTextFrame::iterator> items;
        for (auto it = f->begin(); !it.atEnd(); ++it)
            items.push_back(it);
        for (size_t i = 0; i < items.size(); ++i) {
            if (QTextFrame *child = items[i].currentFrame()) {
                if (auto *t = qobject_cast<QTextTable *>(child))
                    table(out, t, depth + 1);
                else if (isTextBox(child) && i + 1 < items.size() && !items[i + 1].currentFrame())
                    m_textBoxes.push_back(child); // written in the paragraph it is anchored in
                else
                    frame(out, child, depth);
                continue;
            }
            const QTextBlock b = items[i].currentBlock();
            const bool last = i + 1 == items.size();
            if (isTableBlock(items, i) && (i == 0 || isTextBox(items[i + 1].currentFrame())))
                continue;
            block(out, b, depth, last && lastEnd ? lastEnd : nullptr);
        }
    }

    void block(Output &out, const QTextBlock &b, int depth, const char *end, bool firstInCell = false)
    {
        const CharState &base = m_default;
        const ParaState &p = paraState(b.blockFormatIndex());
        const QTextBlockFormat blockFormat = b.blockFormat();
        if (depth == 0) {
            const QByteArray section = blockFormat.property(KeptSectionProperty).toByteArray();
            if (!section.isEmpty()) {
                out.verbatim(section);
                m_para = nullptr; // a section's words come before its first paragraph's
            }
        }
        if (!m_para || !(*m_para == p) || m_paraDepth != depth) {
            paragraph(out, p, depth);
            if (!m_baseWritten) {
                m_baseWritten = true;
                CharState rtfDefault;
                rtfDefault.font = -1;
                rtfDefault.halfPoints = -1;
                change(out, rtfDefault, base);
            }
            m_para = &p;
            m_paraDepth = depth;
        }
        // Breaks that end the paragraph before, written at this one's start, where a reader
        // gives them to it; a table's cells take none.
        if (depth == 0 && p.pageBefore)
            out.word("\\page");
        if (depth == 0 && p.columnBefore)
            out.word("\\column");
        // Text boxes anchored here, before the marker, whose text is the paragraph's own.
        for (QTextFrame *box : std::exchange(m_textBoxes, {}))
            textBox(out, box);
        if (p.list) {
            // The marker as text, for readers that know no lists; ours drops it.
            const QString marker = listMarker(b);
            out.raw("{", 1);
            out.word("\\listtext");
            out.text(marker.constData(), marker.size());
            out.word("\\tab");
            out.raw("}", 1);
        }
        out.verbatim(blockFormat.property(KeptLeadProperty).toByteArray());
        const CharState *group = nullptr;
        const CharState *run = nullptr;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const CharState &s = charState(frag.charFormatIndex());
            if (const int chain = fieldChain(frag.charFormatIndex()); chain != m_chain) {
                // Formats that differ only in what is not written can be in the same fields:
                // their runs stay one group, as they read back as one.
                if (!openFieldsAre(chain)) {
                    if (group)
                        out.raw("}", 1);
                    group = nullptr;
                }
                syncFields(out, chain);
            }
            if (!group || !(*group == s)) {
                if (group)
                    out.raw("}", 1);
                group = nullptr;
                if (!(s == base)) {
                    out.raw("{", 1);
                    change(out, base, s);
                    group = &s;
                }
            }
            const bool runStart = !run || !(*run == s);
            run = &s;
            if (isPicture(frag.charFormatIndex())) {
                const QChar *chars = m_text.constData() + frag.position();
                for (int i = 0; i < frag.length(); ++i)
                    if (chars[i] == QChar::ObjectReplacementCharacter)
                        picture(out, m_formats.at(frag.charFormatIndex()).toImageFormat());
                if (runStart)
                    out.verbatim(s.after);
                continue;
            }
            const QChar *chars = m_text.constData() + frag.position();
            qsizetype length = frag.length();
            if (runStart && (!s.noteMark.isEmpty() || !s.after.isEmpty())) {
                // The run's first character is what its kept groups stood after.
                const QStringView start(chars, length);
                qsizetype first = 0;
                if (!s.noteMark.isEmpty() && start.startsWith(s.noteMark)) {
                    out.word("\\chftn");
                    first = s.noteMark.size();
                } else if (length > 0) {
                    first = length > 1 && chars[0].isHighSurrogate() && chars[1].isLowSurrogate() ? 2 : 1;
                    out.text(chars, first, symbolBytes(s.font));
                }
                out.verbatim(s.after);
                chars += first;
                length -= first;
            }
            out.text(chars, length, symbolBytes(s.font));
        }
        // A field goes on over the paragraph's end only into the next paragraph of the same cell
        // or frame that continues it; otherwise it ends before the mark.
        if (!m_openFields.empty()) {
            const QTextBlock next = b.next();
            int nextChain = -1;
            if (!end && next.isValid() && next.begin() != next.end()
                && m_doc.frameAt(next.position()) == m_doc.frameAt(b.position()))
                nextChain = fieldChain(next.begin().fragment().charFormatIndex());
            // Formats that differ only in what is not written can be in the same fields.
            if (!openFieldsAre(nextChain)) {
                if (group)
                    out.raw("}", 1);
                group = nullptr;
                syncFields(out, commonFields(nextChain));
            }
        }
        // The mark is written in its own format, which sets the height of an empty line:
        // inside the last run's group when it has that run's format.
        CharState mark = charState(b.charFormatIndex());
        if (firstInCell) // the cell's background is in its first block's format, not a highlight
            mark.highlight = base.highlight;
        // A hidden mark outside tables would join the paragraph to the next one when read back;
        // a block's own mark is shown.
        if (depth == 0)
            mark.hidden = false;
        if (group && !(*group == mark)) {
            out.raw("}", 1);
            group = nullptr;
        }
        if (end || !m_emptyDocument) {
            if (!group && !(mark == base)) {
                out.raw("{", 1);
                change(out, base, mark);
                group = &mark;
            }
            if (end) {
                out.word(end);
            } else {
                // An empty paragraph keeps its \par before the \sect, which ends only a
                // paragraph that has text.
                const bool sect = depth == 0 && blockFormat.boolProperty(SectionEndProperty) && b.next().isValid();
                if (!sect || b.length() <= 1)
                    out.word("\\par");
                if (sect)
                    out.word("\\sect");
            }
        }
        if (group)
            out.raw("}", 1);
        if (!end && !m_emptyDocument)
            out.newline();
    }

    // A text box as the shape the file had, its \shpinst's properties as they were and its
    // \shptxt holding the box's paragraphs as they are now. The \shprslt copy is left out: it
    // would still show the text as it was.
    void textBox(Output &out, QTextFrame *box)
    {
        const QTextFrameFormat f = box->frameFormat();
        if (!m_openFields.empty())
            syncFields(out, -1);
        out.verbatim(f.property(TextBoxProperty).toByteArray(), 2); // "{\shp{\*\shpinst" stay open
        out.raw("{", 1);
        out.word("\\shptxt");
        // The box's paragraph words stay inside its group, which gives back the anchor's.
        const ParaState *para = std::exchange(m_para, nullptr);
        const int paraDepth = m_paraDepth;
        const size_t pardDepth = m_pardDepth;
        frame(out, box, 0);
        out.verbatim(f.property(KeptEndProperty).toByteArray());
        if (!m_openFields.empty())
            syncFields(out, -1);
        out.raw("}", 1);
        const QByteArray tail = f.property(TextBoxEndProperty).toByteArray();
        out.verbatim(tail.isEmpty() ? QByteArray("}") : tail, 0, 1); // and closes \shpinst
        out.raw("}", 1);
        m_para = para;
        m_paraDepth = paraDepth;
        m_pardDepth = pardDepth;
    }

    // Rows as Word writes them: the definition, then the cells; a nested row's definition comes
    // after its cells, and readers without nested tables get its text once more as plain rows.
    void table(Output &out, QTextTable *t, int depth)
    {
        const QTextTableFormat tf = t->format();
        const int columns = t->columns();
        const QList<QTextLength> widths = tf.columnWidthConstraints();
        const int left = rowLeft(tf);
        std::vector<int> edges;
        int x = left;
        for (int c = 0; c < columns; ++c) {
            // A column of no fixed width gets its share of a page's text width (A4, 2 cm margins).
            constexpr int textWidth = 9638;
            int w = textWidth / columns;
            if (c < widths.size() && widths[c].type() == QTextLength::FixedLength)
                w = twips(widths[c].rawValue());
            else if (c < widths.size() && widths[c].type() == QTextLength::PercentageLength)
                w = int(textWidth * widths[c].rawValue() / 100);
            x += std::max(w, 1);
            edges.push_back(x);
        }
        const char *cellEnd = depth > 1 ? "\\nestcell" : "\\cell";
        for (int r = 0; r < t->rows(); ++r) {
            if (depth == 1)
                rowDefinition(out, t, r, edges, depth);
            // Every row states its paragraphs' depth again, as readers of nested rows need.
            m_para = nullptr;
            for (int c = 0; c < columns;) {
                const QTextTableCell cell = t->cellAt(r, c);
                if (cell.row() != r) {
                    // Covered by the cell above it: an empty cell that merges into that one.
                    paragraph(out, ParaState());
                    out.word("\\intbl");
                    if (depth > 1)
                        out.word("\\itap", depth);
                    m_para = nullptr;
                    out.word(cellEnd);
                } else {
                    cellContent(out, cell, depth, cellEnd);
                }
                c = std::max(c + 1, cell.column() + cell.columnSpan());
            }
            if (depth == 1) {
                out.word("\\row");
            } else {
                out.raw("{", 1);
                out.word("\\*");
                out.word("\\nesttableprops");
                rowDefinition(out, t, r, edges, depth);
                out.word("\\nestrow");
                out.raw("}", 1);
                out.raw("{", 1);
                out.word("\\nonesttables");
                out.word("\\par");
                out.raw("}", 1);
            }
            out.newline();
        }
        // The paragraph after the table sets its own state again.
        m_para = nullptr;
    }

    void cellContent(Output &out, const QTextTableCell &cell, int depth, const char *end)
    {
        std::vector<QTextFrame::iterator> items;
        for (auto it = cell.begin(); !it.atEnd(); ++it)
            items.push_back(it);
        for (size_t i = 0; i < items.size(); ++i) {
            const bool last = i + 1 == items.size();
            if (QTextFrame *child = items[i].currentFrame()) {
                if (auto *t = qobject_cast<QTextTable *>(child))
                    table(out, t, depth + 1);
                else
                    frame(out, child, depth);
                if (last) {
                    // Qt always keeps a block after a table; should it not, the cell still ends.
                    paragraph(out, ParaState());
                    out.word("\\intbl");
                    if (depth > 1)
                        out.word("\\itap", depth);
                    m_para = nullptr;
                    out.word(end);
                }
                continue;
            }
            const QTextBlock b = items[i].currentBlock();
            if (i == 0 && isTableBlock(items, i))
                continue;
            block(out, b, depth, last ? end : nullptr, i == 0);
        }
    }

    void border(Output &out, const QTextTableCellFormat &f, int side)
    {
        const auto &widths = CellBorderWidthProperty;
        const auto &styles = CellBorderStyleProperty;
        const auto &brushes = CellBorderBrushProperty;
        static const char *const words[] = {"\\clbrdrt", "\\clbrdrl", "\\clbrdrb", "\\clbrdrr"};
        if (!f.hasProperty(widths[side]) || f.doubleProperty(widths[side]) <= 0)
            return;
        out.word(words[side]);
        switch (f.intProperty(styles[side])) {
        case QTextFrameFormat::BorderStyle_None: out.word("\\brdrnone"); return;
        case QTextFrameFormat::BorderStyle_Double: out.word("\\brdrdb"); break;
        case QTextFrameFormat::BorderStyle_Dotted: out.word("\\brdrdot"); break;
        case QTextFrameFormat::BorderStyle_Dashed: out.word("\\brdrdash"); break;
        default: out.word("\\brdrs"); break;
        }
        out.word("\\brdrw", std::clamp(twips(f.doubleProperty(widths[side])), 1, 75));
        QColor c;
        if (solidColor(f, brushes[side], c))
            out.word("\\brdrcf", colorIndex(c));
    }

    static int rowLeft(const QTextTableFormat &tf)
    {
        const int margin = twips(tf.leftMargin());
        // The file's own edge, while the margin is still the one it gave.
        if (tf.hasProperty(RowLeftProperty)) {
            const int left = tf.intProperty(RowLeftProperty);
            if (margin == std::max(0, twips(left / 15.0)))
                return left;
        }
        return margin;
    }

    void rowDefinition(Output &out, QTextTable *t, int r, const std::vector<int> &edges, int depth)
    {
        const QTextTableFormat tf = t->format();
        out.word("\\trowd");
        out.word("\\trgaph", twips(tf.cellPadding()));
        out.word("\\trleft", rowLeft(tf));
        const Qt::Alignment a = tf.alignment();
        if (a & Qt::AlignHCenter)
            out.word("\\trqc");
        else if (a & Qt::AlignRight)
            out.word("\\trqr");
        if (r < tf.headerRowCount())
            out.word("\\trhdr");
        if (depth > 1)
            out.word("\\itap", depth);
        for (int c = 0; c < t->columns();) {
            const QTextTableCell cell = t->cellAt(r, c);
            const QTextTableCellFormat f = cell.format().toTableCellFormat();
            if (cell.row() != r)
                out.word("\\clvmrg");
            else if (cell.rowSpan() > 1)
                out.word("\\clvmgf");
            const auto valign = f.verticalAlignment();
            if (valign == QTextCharFormat::AlignMiddle)
                out.word("\\clvertalc");
            else if (valign == QTextCharFormat::AlignBottom)
                out.word("\\clvertalb");
            for (int side = 0; side < 4; ++side)
                border(out, f, side);
            QColor bg;
            if (solidColor(f, QTextFormat::BackgroundBrush, bg))
                out.word("\\clcbpat", colorIndex(bg));
            const int span = std::max(1, cell.columnSpan());
            const int lastColumn = std::min(cell.column() + span, t->columns()) - 1;
            out.word("\\cellx", edges[size_t(std::clamp(lastColumn, c, t->columns() - 1))]);
            c = std::max(c + 1, cell.column() + span);
        }
    }

    bool isPicture(int formatIndex)
    {
        if (size_t(formatIndex) >= m_isPicture.size())
            m_isPicture.resize(m_formats.size(), -1);
        signed char &slot = m_isPicture[size_t(formatIndex)];
        if (slot < 0)
            slot = m_formats.at(formatIndex).isImageFormat();
        return slot;
    }

    // A picture read from a file goes back with its own words and bytes; one that only has its
    // image in the document's resources (made by the program itself) goes as PNG.
    void picture(Output &out, const QTextImageFormat &f)
    {
        QByteArray words = f.property(PictureWordsProperty).toByteArray();
        QByteArray data = f.property(PictureDataProperty).toByteArray();
        if (!f.hasProperty(PictureDataProperty)) {
            if (!f.name().startsWith(u"listron-pict:"))
                return;
            const QImage image = m_doc.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
            if (image.isNull())
                return;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            const int w = f.width() > 0 ? twips(f.width()) : twips(image.width());
            const int h = f.height() > 0 ? twips(f.height()) : twips(image.height());
            words = "\\picw" + QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height())
                + "\\picwgoal" + QByteArray::number(w) + "\\pichgoal" + QByteArray::number(h) + "\\pngblip";
        }
        out.raw("{\\pict", 6);
        // Word by word, and long text between words in pieces, so that lines stay short; the
        // reader drops the line ends again.
        for (qsizetype i = 0; i < words.size();) {
            // A backslash always takes the character after it (an escaped backslash or brace).
            qsizetype j = std::min(words.size(), i + (words[i] == '\\' ? 2 : 1));
            while (j < words.size() && words[j] != '\\' && words[j] != '{')
                ++j;
            qsizetype word = i;
            if (words[i] == '\\' && i + 1 < j && !std::isalpha(quint8(words[i + 1]))) {
                // A control symbol, "\'hh" with its digits.
                word = std::min(j, i + (words[i + 1] == '\'' ? 4 : 2));
            } else if (words[i] == '\\') {
                word = i + 1;
                while (word < j && std::isalpha(quint8(words[word])))
                    ++word;
                if (word < j && words[word] == '-')
                    ++word;
                while (word < j && std::isdigit(quint8(words[word])))
                    ++word;
                if (word < j && words[word] == ' ')
                    ++word;
            }
            out.raw(words.constData() + i, size_t(word - i));
            for (qsizetype k = word; k < j; k += 128)
                out.raw(words.constData() + k, size_t(std::min<qsizetype>(128, j - k)));
            i = j;
        }
        out.newline();
        static const char hex[] = "0123456789abcdef";
        char line[128];
        for (qsizetype i = 0; i < data.size(); i += 64) {
            const qsizetype n = std::min<qsizetype>(64, data.size() - i);
            for (qsizetype k = 0; k < n; ++k) {
                const quint8 b = quint8(data[i + k]);
                line[2 * k] = hex[b >> 4];
                line[2 * k + 1] = hex[b & 15];
            }
            out.raw(line, size_t(2 * n));
            out.newline();
        }
        out.raw("}", 1);
    }

    QString m_text;
    QHash<const QTextList *, int> m_listNumber; ///< the \\ls each list is written with
    std::vector<const QTextList *> m_lists;    ///< in the order they first appear
    bool m_emptyDocument = false;
    bool m_baseWritten = false;
    const ParaState *m_para = nullptr; ///< the paragraph state written last; nullptr: none yet
    int m_paraDepth = 0;
    std::vector<QTextFrame *> m_textBoxes; // waiting for the paragraph they are anchored in

    const QTextDocument &m_doc;
    const WriteOptions &m_options;
    std::vector<signed char> m_isPicture; // by format index: -1 not yet known
    QList<QTextFormat> m_formats;
    std::vector<int> m_charStates; // by format index: index in m_states, -1 when not yet seen
    std::vector<int> m_paraStates;
    std::vector<CharState> m_states;
    std::vector<ParaState> m_paras;
    std::vector<int> m_fieldChainOf; // by format index: index in m_fieldChains, -1 none, -2 not yet seen
    std::vector<std::vector<FieldLevel>> m_fieldChains;
    QHash<QString, int> m_linkIds;   // ids of links without a field, by address
    std::vector<FieldLevel> m_openFields;
    int m_chain = -1;                // the chain m_openFields is, or one with the same ids
    size_t m_pardDepth = 0;          // how many fields were open when the last \pard was written
    CharState m_default;
    FontKey m_defaultKey;
    QByteArray m_keptDocument;
    QByteArray m_keptFontTable;
    int m_codePage = 1251;
    int m_deff = 0;
    int m_nextFont = 0;
    int m_lowFreeFont = 0;
    std::vector<FontEntry> m_fonts; // in the order of the font table
    QHash<int, int> m_fontSlots;    // a font number's entry in m_fonts
    QHash<FontKey, int> m_fontIndex;
    std::vector<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
};

} // namespace

QByteArray writeRtf(const QTextDocument &doc, const WriteOptions &options)
{
    return Writer(doc, options).write();
}

} // namespace rtf
