#pragma once

#include <QByteArrayView>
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

    /// The raw input from where the next token starts, for a reader's own fast paths.
    const char *position() const { return m_pos; }
    const char *end() const { return m_end; }
    void setPosition(const char *p) { m_pos = p; }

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
