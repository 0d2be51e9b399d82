#pragma once

#include <QByteArrayView>
#include <QtGlobal>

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
    QByteArrayView text; ///< the name of a Word, the bytes of a Text
};

/// Splits RTF into tokens over the whole input held in memory, without allocating.
/// Control words keep at most MaxWordLength letters (longer ones are consumed whole and come back
/// truncated, so they never match a known word); parameters are clamped to the int range.
class Tokenizer
{
public:
    static constexpr int MaxWordLength = 32;

    explicit Tokenizer(QByteArrayView data);

    Token next();

    /// Skips up to n bytes of raw data (after \binN).
    void skipBytes(qint64 n);

    /// While set, a byte for which isLead[byte] is true is kept in a Text token with the byte
    /// after it, whatever that byte is: a DBCS trail byte may be '\\', '{' or '}'.
    void setLeadBytes(const bool *isLead) { m_lead = isLead; }

    /// Consumes "\'hh" when it comes next, well formed, and tells whether it did: a \u's
    /// fallback is most often that, and skipping it here saves a token.
    bool skipHexEscape();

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

inline bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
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
    if (m_end - m_pos < 4 || m_pos[0] != '\\' || m_pos[1] != '\'' || lex::hexValue(m_pos[2]) < 0
        || lex::hexValue(m_pos[3]) < 0)
        return false;
    m_pos += 4;
    return true;
}

inline Token Tokenizer::next()
{
    Token t;
    for (;;) {
        while (m_pos < m_end && (*m_pos == '\r' || *m_pos == '\n'))
            ++m_pos;
        if (m_pos >= m_end) {
            t.kind = Token::End;
            return t;
        }
        const char c = *m_pos;
        if (c == '{') {
            ++m_pos;
            t.kind = Token::GroupOpen;
            return t;
        }
        if (c == '}') {
            ++m_pos;
            t.kind = Token::GroupClose;
            return t;
        }
        if (c != '\\') {
            const char *start = m_pos;
            if (m_lead) {
                while (m_pos < m_end) {
                    const char b = *m_pos;
                    // Every DBCS trail byte is 0x40 or above, so a lead byte never swallows a line end.
                    if (m_lead[static_cast<unsigned char>(b)] && m_end - m_pos >= 2
                        && static_cast<unsigned char>(m_pos[1]) >= 0x40) {
                        m_pos += 2;
                        continue;
                    }
                    if (b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n')
                        break;
                    ++m_pos;
                }
            } else {
                while (m_pos < m_end && !lex::endsText[static_cast<unsigned char>(*m_pos)])
                    ++m_pos;
            }
            t.kind = Token::Text;
            t.text = QByteArrayView(start, m_pos - start);
            return t;
        }

        ++m_pos;
        if (m_pos >= m_end) {
            t.kind = Token::End;
            return t;
        }
        const char s = *m_pos;
        if (lex::isLetter(s)) {
            const char *name = m_pos;
            while (m_pos < m_end && lex::isLetter(*m_pos))
                ++m_pos;
            qsizetype len = m_pos - name;
            if (len > MaxWordLength)
                len = MaxWordLength;
            t.kind = Token::Word;
            t.text = QByteArrayView(name, len);
            bool negative = false;
            if (m_pos < m_end && *m_pos == '-' && m_pos + 1 < m_end && lex::isDigit(m_pos[1])) {
                negative = true;
                ++m_pos;
            }
            if (m_pos < m_end && lex::isDigit(*m_pos)) {
                qint64 value = 0;
                while (m_pos < m_end && lex::isDigit(*m_pos)) {
                    if (value <= qint64(INT_MAX) + 1)
                        value = value * 10 + (*m_pos - '0');
                    ++m_pos;
                }
                if (negative)
                    value = -value;
                if (value > INT_MAX)
                    value = INT_MAX;
                if (value < INT_MIN)
                    value = INT_MIN;
                t.hasParam = true;
                t.param = int(value);
            }
            if (m_pos < m_end && *m_pos == ' ')
                ++m_pos;
            return t;
        }
        if (s == '\'') {
            ++m_pos;
            int value = 0;
            int digits = 0;
            // Two characters always belong to "\'hh"; a bad second one is swallowed with the
            // value of the first, but never a character that shapes the file.
            while (digits < 2 && m_pos < m_end) {
                const char h = *m_pos;
                const int v = lex::hexValue(h);
                if (v >= 0) {
                    value = value * 16 + v;
                } else if (digits == 0 || h == '\\' || h == '{' || h == '}' || h == '\r' || h == '\n') {
                    break;
                }
                ++m_pos;
                ++digits;
            }
            if (digits == 0)
                continue;
            t.kind = Token::Hex;
            t.byte = quint8(value);
            return t;
        }
        ++m_pos;
        t.kind = Token::Symbol;
        t.byte = quint8(s == '\r' ? '\n' : s);
        if (s == '\r' && m_pos < m_end && *m_pos == '\n')
            ++m_pos;
        return t;
    }
}

} // namespace rtf
