#pragma once

#include <QByteArrayView>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <climits>

namespace rtf {

/// One lexical unit of RTF. Views point into the tokenizer's input, which must outlive them.
struct Token
{
    enum Kind : quint8 {
        End,        ///< the input is exhausted
        GroupOpen,  ///< "{"
        GroupClose, ///< "}"
        Word,       ///< "\name" with an optional signed parameter
        Symbol,     ///< "\" and one non-letter; a backslash before a line end yields '\n'
        Hex,        ///< "\'hh"; byte holds the value
        Text,       ///< a run of plain bytes, never containing CR or LF
    };

    Kind kind = End;
    bool hasParam = false;
    quint8 byte = 0;
    int param = 0;
    quint64 key = 0;     ///< a Word of at most eight letters: its letters as one integer, first in the low byte
    QByteArrayView text; ///< the name of a Word, the bytes of a Text
};

/// Splits RTF into tokens over the whole input held in memory, without allocating.
/// Control words keep at most MaxWordLength letters (longer ones are consumed whole and come back
/// truncated, so they never match a known word); parameters are clamped to -INT_MAX..INT_MAX.
class Tokenizer
{
public:
    static constexpr int MaxWordLength = 32;

    explicit Tokenizer(QByteArrayView data);

    Q_ALWAYS_INLINE Token next();

    /// Skips up to n bytes of raw data (after \binN).
    void skipBytes(qint64 n);

    /// While set, a byte for which isLead[byte] is true is kept in a Text token with the byte
    /// after it, whatever that byte is: a DBCS trail byte may be '\\', '{' or '}'.
    void setLeadBytes(const bool *isLead) { m_lead = isLead; }

    /// Consumes "\'hh" when it comes next, well formed, and tells whether it did: a \u's
    /// fallback is most often that, and skipping it here saves a token.
    bool skipHexEscape();

    /// What plainText() wrote, and whether it stopped for want of room rather than before
    /// something that is not plain text.
    struct Plain
    {
        qsizetype written = 0;
        bool full = false;
    };

    /// The commonest tokens of a body's text, lexed straight into characters: ASCII text (when
    /// ascii is set), line ends (which are nothing), and \u with at most five digits, then at
    /// most uc "\'hh" fallbacks after it; accept() decides on each \u's character but those of
    /// four digits (at most U+270F), which are always taken. Writes to out, at
    /// most room characters, and stops before anything else, which next() then gives. A \u
    /// whose fallbacks are not all there leaves the ones still owed in owed.
    template <typename Accept>
    Plain plainText(char16_t *out, qsizetype room, int uc, bool ascii, Accept accept, int &owed);

    /// The raw input from where the next token starts, for positions a reader keeps and the
    /// raw data after \binN.
    const char *position() const { return m_pos; }
    const char *end() const { return m_end; }

private:
    const char *m_pos;
    const char *m_end;
    const bool *m_lead = nullptr;
};


namespace lex {

// Bytes that end a run of plain text.
inline constexpr bool endsText[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0,
};

constexpr auto hexTable()
{
    struct { bool at[256]; } t{};
    for (int c = '0'; c <= '9'; ++c)
        t.at[c] = true;
    for (int c = 'a'; c <= 'f'; ++c)
        t.at[c] = t.at[c - 'a' + 'A'] = true;
    return t;
}
inline constexpr auto hexDigits = hexTable(); // hexDigits.at[byte]: the byte is a hex digit

// Four ASCII digits, the first in the low byte, as a number; -1 when they are not all digits.
inline int fourDigits(quint32 w)
{
    if ((w & 0xF0F0F0F0u) != 0x30303030u || ((w + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u)
        return -1;
    w -= 0x30303030u;
    return int(w & 0xFF) * 1000 + int((w >> 8) & 0xFF) * 100 + int((w >> 16) & 0xFF) * 10 + int(w >> 24);
}

inline bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a well-formed "\'hh" starts at p, with end the input's end.
inline bool isHexEscape(const char *p, const char *end)
{
    return end - p >= 4 && p[0] == '\\' && p[1] == '\'' && hexDigits.at[quint8(p[2])] && hexDigits.at[quint8(p[3])];
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace lex

template <typename Accept>
Tokenizer::Plain Tokenizer::plainText(char16_t *out, qsizetype room, int uc, bool ascii, Accept accept, int &owed)
{
    const char *p = m_pos;
    const char *const end = m_end;
    char16_t *const first = out;
    char16_t *const outEnd = out + room;
    Plain result;
    while (p < end) {
        const char c = *p;
        if (c == '\\') {
            if (out == outEnd) {
                result.full = true;
                break;
            }
            // The commonest shape by far, "\u" with four digits and one "\'hh" fallback, is
            // checked in one piece, so that the next character's position does not wait on
            // every byte of this one.
            if (uc == 1 && end - p >= 10) {
                const quint64 w = qFromLittleEndian<quint64>(p);
                if ((w & 0xFFFF00000000FFFFull) == 0x275C00000000755Cull && lex::hexDigits.at[quint8(p[8])]
                    && lex::hexDigits.at[quint8(p[9])]) {
                    // Four digits name at most U+270F: never a surrogate, nor anything else
                    // accept() could refuse.
                    if (const int value = lex::fourDigits(quint32(w >> 16)); value >= 0) {
                        *out++ = char16_t(value);
                        p += 10;
                        continue;
                    }
                }
            }
            // "\u" and at most five digits, or "\u-" and at most five, with room for all of them
            // and what follows; longer parameters, which next() clamps, go that way.
            if (end - p < 10 || p[1] != 'u')
                break;
            const char *q = p + 2;
            const bool negative = *q == '-';
            q += negative;
            if (!lex::isDigit(*q))
                break;
            // Four digits at once, as most letters' codes are (Cyrillic is 1024-1279).
            int value = lex::isDigit(q[4]) ? -1 : lex::fourDigits(qFromLittleEndian<quint32>(q));
            if (value >= 0) {
                q += 4;
            } else {
                value = 0;
                for (const char *last = q + 5; q < last && lex::isDigit(*q); ++q)
                    value = value * 10 + (*q - '0');
                if (lex::isDigit(*q))
                    break;
            }
            // The parameter is a signed 16-bit value.
            const char16_t u = char16_t(std::clamp((negative ? -value : value) + (negative ? 65536 : 0), 0, 0xFFFF));
            if (!accept(u))
                break;
            q += *q == ' ';
            *out++ = u;
            p = q;
            int skip = uc;
            while (skip > 0 && lex::isHexEscape(p, end)) {
                p += 4;
                --skip;
            }
            if (skip > 0) {
                owed = skip;
                break;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        if (!ascii || lex::endsText[quint8(c)] || quint8(c) >= 0x80)
            break;
        if (outEnd - out < 64) {
            result.full = true;
            break;
        }
        for (const char *last = p + std::min<qsizetype>(64, end - p);
             p < last && !lex::endsText[quint8(*p)] && quint8(*p) < 0x80; ++p)
            *out++ = char16_t(quint8(*p));
    }
    m_pos = p;
    result.written = out - first;
    return result;
}

inline bool Tokenizer::skipHexEscape()
{
    if (!lex::isHexEscape(m_pos, m_end))
        return false;
    m_pos += 4;
    return true;
}

Q_ALWAYS_INLINE Token Tokenizer::next()
{
    // The position lives in a local: stores through the input's char pointer could otherwise
    // alias the member and force it to memory on every byte.
    const char *p = m_pos;
    const char *const end = m_end;
    Token t;
    for (;;) {
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        if (p >= end) {
            m_pos = p;
            t.kind = Token::End;
            return t;
        }
        const char c = *p;
        if (c == '{' || c == '}') {
            m_pos = p + 1;
            t.kind = c == '{' ? Token::GroupOpen : Token::GroupClose;
            return t;
        }
        if (c != '\\') {
            const char *start = p;
            if (m_lead) {
                while (p < end) {
                    const char b = *p;
                    // Every DBCS trail byte is 0x40 or above, so a lead byte never swallows a line end.
                    if (m_lead[static_cast<unsigned char>(b)] && end - p >= 2
                        && static_cast<unsigned char>(p[1]) >= 0x40) {
                        p += 2;
                        continue;
                    }
                    if (b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n')
                        break;
                    ++p;
                }
            } else {
                while (p < end && !lex::endsText[static_cast<unsigned char>(*p)])
                    ++p;
            }
            m_pos = p;
            t.kind = Token::Text;
            t.text = QByteArrayView(start, p - start);
            return t;
        }

        ++p;
        if (p >= end) {
            m_pos = p;
            t.kind = Token::End;
            return t;
        }
        const char s = *p;
        if (lex::isLetter(s)) {
            const char *name = p;
            quint64 key = 0;
            int shift = 0;
            while (p < end && lex::isLetter(*p)) {
                if (shift < 64)
                    key |= quint64(quint8(*p)) << shift;
                shift += 8;
                ++p;
            }
            qsizetype len = p - name;
            if (len > MaxWordLength)
                len = MaxWordLength;
            t.kind = Token::Word;
            t.text = QByteArrayView(name, len);
            t.key = len <= 8 ? key : 0;
            bool negative = false;
            if (p < end && *p == '-' && p + 1 < end && lex::isDigit(p[1])) {
                negative = true;
                ++p;
            }
            if (p < end && lex::isDigit(*p)) {
                qint64 value = 0;
                while (p < end && lex::isDigit(*p)) {
                    if (value <= qint64(INT_MAX) + 1)
                        value = value * 10 + (*p - '0');
                    ++p;
                }
                if (negative)
                    value = -value;
                // Symmetric, so that every value read can be negated, and written back as read.
                value = std::clamp<qint64>(value, -INT_MAX, INT_MAX);
                t.hasParam = true;
                t.param = int(value);
            }
            if (p < end && *p == ' ')
                ++p;
            m_pos = p;
            return t;
        }
        if (s == '\'') {
            ++p;
            int value = 0;
            int digits = 0;
            // Two characters always belong to "\'hh"; a bad second one is swallowed with the
            // value of the first, but never a character that shapes the file.
            while (digits < 2 && p < end) {
                const char h = *p;
                const int v = lex::hexValue(h);
                if (v >= 0) {
                    value = value * 16 + v;
                } else if (digits == 0 || h == '\\' || h == '{' || h == '}' || h == '\r' || h == '\n') {
                    break;
                }
                ++p;
                ++digits;
            }
            if (digits == 0)
                continue;
            m_pos = p;
            t.kind = Token::Hex;
            t.byte = quint8(value);
            return t;
        }
        ++p;
        t.kind = Token::Symbol;
        t.byte = quint8(s == '\r' ? '\n' : s);
        if (s == '\r' && p < end && *p == '\n')
            ++p;
        m_pos = p;
        return t;
    }
}

} // namespace rtf
