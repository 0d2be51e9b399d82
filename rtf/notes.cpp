#include "reader.h"

#include <algorithm>

// The automatic marks of footnotes and endnotes; the notes themselves are not read.

namespace rtf {

void RtfReader::handleNoteWord(Kw id, int value)
{
    switch (id) {
    case Kw::Chftn:
        flushText();
        if (state().dest == Destination::Body) {
            const QString mark = nextNoteIsEndnote() ? noteMark(m_notes.endnoteNumber++, m_notes.endnoteFormat)
                                                     : noteMark(m_notes.footnoteNumber++, m_notes.footnoteFormat);
            m_notes.numbered = true;
            // Given apart from the text, so that it is written back as \chftn.
            flushKeptSection();
            m_bodyStarted = true;
            m_anchorField = state().field;
            sink().noteMark(mark, currentStyle());
            m_emitted += mark.size();
        }
        return;
    case Kw::FootnoteArabic:
    case Kw::FootnoteAlphaLower:
    case Kw::FootnoteAlphaUpper:
    case Kw::FootnoteRomanLower:
    case Kw::FootnoteRomanUpper:
    case Kw::FootnoteChicago:
        m_notes.footnoteFormat = NoteFormat(int(id) - int(Kw::FootnoteArabic));
        return;
    case Kw::EndnoteArabic:
    case Kw::EndnoteAlphaLower:
    case Kw::EndnoteAlphaUpper:
    case Kw::EndnoteRomanLower:
    case Kw::EndnoteRomanUpper:
    case Kw::EndnoteChicago:
        m_notes.endnoteFormat = NoteFormat(int(id) - int(Kw::EndnoteArabic));
        return;
    case Kw::FootnoteStart:
        m_notes.footnoteNumber = std::clamp(value, 1, 1 << 20);
        return;
    case Kw::EndnoteStart:
        m_notes.endnoteNumber = std::clamp(value, 1, 1 << 20);
        return;
    default:
        return;
    }
}
// The automatic mark (\chftn) comes before its note, and only the note says whether it is an
// endnote (\ftnalt); a short look ahead on a copy of the tokenizer finds out. It stops where the
// document's group ends, as reading does: what follows that is not the document's.
bool RtfReader::nextNoteIsEndnote() const
{
    Tokenizer ahead = m_tok;
    bool inNote = false;
    // The groups open around the mark, the document's included (the reader's base state is none).
    int open = int(m_stack.size()) - 1 + m_extraDepth;
    for (int i = 0; i < 64; ++i) {
        const Token t = ahead.next();
        if (t.kind == Token::End)
            return false;
        if (t.kind == Token::GroupOpen)
            ++open;
        else if (t.kind == Token::GroupClose && --open <= 0)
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
        // Letters have no zero digit, hence n - 1: 26 gives z, 27 aa, 28 ab.
        for (int n = number; n > 0; n = (n - 1) / 26)
            s.prepend(QChar(char16_t((format == AlphaLower ? 'a' : 'A') + (n - 1) % 26)));
        return s;
    }
    case RomanLower:
    case RomanUpper: {
        // From 4000 on the number is written in digits.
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
        // Four signs in turn, repeated once more each round, up to eight: 1 is *, 5 is **.
        const int n = number - 1;
        return QString(std::min(n / 4 + 1, 8), QChar(marks[n % 4]));
    }
    case Arabic:
        break;
    }
    return QString::number(number);
}
} // namespace rtf
