#include "reader.h"

#include <algorithm>
#include <utility>

// Fields whose result the reader makes itself, and the marks of footnotes and endnotes.

namespace rtf {

void RtfReader::closeField()
{
    Field f = std::move(m_fields.back());
    m_fields.pop_back();
    // Word keeps the character of a SYMBOL field in its instruction and often writes an empty
    // result; the character is made here so that it is not lost.
    if (state().dest == Destination::Body && (f.resultStart < 0 || f.resultStart == m_emitted)
        && f.instruction.trimmed().startsWith(u"SYMBOL", Qt::CaseInsensitive))
        symbolField(f.instruction.trimmed());
}

const FontInfo *RtfReader::fontByName(const QString &name)
{
    if (const FontInfo *f = m_fontByName.value(name))
        return f;
    FontInfo f;
    f.name = name;
    f.charset = 2;
    f.codePage = isSymbolFontName(name) ? SymbolCodePage : PrivateSymbolCodePage;
    m_fonts.push_back(f);
    m_fontByName.insert(name, &m_fonts.back());
    return &m_fonts.back();
}

// SYMBOL code [\f "font"] [\s points] [\u | \a | \j | \h]
void RtfReader::symbolField(const QString &instruction)
{
    QStringList words;
    QString word;
    bool quoted = false;
    for (QChar c : instruction.sliced(6)) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    if (words.isEmpty())
        return;
    bool ok = false;
    const QString &number = words.first();
    const uint code = number.startsWith(u"0x", Qt::CaseInsensitive) ? number.sliced(2).toUInt(&ok, 16) : number.toUInt(&ok);
    if (!ok || code == 0 || code > 0x10FFFF)
        return;
    CharStyle style = currentStyle();
    bool unicode = code > 0xFF;
    bool shiftJis = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words[i];
        if (w == u"\\f" && i + 1 < words.size())
            style.font = fontByName(words[++i]);
        else if (w == u"\\s" && i + 1 < words.size())
            style.size = std::clamp(words[++i].toInt(), 0, 1638) * 2;
        else if (w == u"\\u")
            unicode = true;
        else if (w == u"\\j")
            shiftJis = true;
    }
    QString text;
    const int cp = style.font && style.font->codePage ? style.font->codePage : documentCodePage();
    if (unicode && !shiftJis) {
        // Half a surrogate pair is no character.
        if (code >= 0xD800 && code <= 0xDFFF)
            return;
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
    } else if (cp == SymbolCodePage || cp == PrivateSymbolCodePage) {
        const quint8 b = quint8(code);
        text = QChar(cp == SymbolCodePage ? symbolToUnicode(b) : char16_t(0xF000 + b));
    } else {
        char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        const bool two = code > 0xFF;
        m_decoder.decode(shiftJis ? 932 : cp, QByteArrayView(bytes + (two ? 0 : 1), two ? 2 : 1), text);
    }
    textTarget();
    flushText();
    m_sink.text(text, style);
    m_emitted += text.size();
}

// The automatic mark (\chftn) comes before its note, and only the note says whether it is an
// endnote (\ftnalt); a short look ahead on a copy of the tokenizer finds out.
bool RtfReader::nextNoteIsEndnote() const
{
    Tokenizer ahead = m_tok;
    bool inNote = false;
    for (int i = 0; i < 64; ++i) {
        const Token t = ahead.next();
        if (t.kind == Token::End)
            return false;
        if (t.kind != Token::Word)
            continue;
        if (inNote)
            return t.text == "ftnalt";
        if (t.text == "footnote")
            inNote = true;
        else if (t.text == "chftn")
            return false;
        else if (t.text == "bin" && t.hasParam && t.param > 0)
            ahead.skipBytes(t.param);
    }
    return false;
}

QString RtfReader::noteMark(int number, NoteFormat format)
{
    switch (format) {
    case AlphaLower:
    case AlphaUpper: {
        QString s;
        for (int n = number; n > 0; n = (n - 1) / 26)
            s.prepend(QChar(char16_t((format == AlphaLower ? 'a' : 'A') + (n - 1) % 26)));
        return s;
    }
    case RomanLower:
    case RomanUpper: {
        if (number >= 4000)
            break;
        static const struct { int value; const char *digits; } romans[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
            {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
        QString s;
        int n = number;
        for (const auto &r : romans)
            for (; n >= r.value; n -= r.value)
                s += QLatin1String(r.digits);
        return format == RomanUpper ? s.toUpper() : s;
    }
    case Chicago: {
        static const char16_t marks[] = {u'*', 0x2020, 0x2021, 0x00A7};
        const int n = number - 1;
        return QString(std::min(n / 4 + 1, 8), QChar(marks[n % 4]));
    }
    case Arabic:
        break;
    }
    return QString::number(number);
}

} // namespace rtf
