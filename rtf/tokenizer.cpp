#include "tokenizer.h"

#include <climits>

namespace rtf {

namespace {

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

} // namespace

Tokenizer::Tokenizer(QByteArrayView data)
    : m_begin(data.data()), m_pos(data.data()), m_end(data.data() + data.size())
{
}

qint64 Tokenizer::skipBytes(qint64 n)
{
    const qint64 left = m_end - m_pos;
    if (n > left)
        n = left;
    if (n > 0)
        m_pos += n;
    return n > 0 ? n : 0;
}

Token Tokenizer::next()
{
    Token t;
    for (;;) {
        while (m_pos < m_end && (*m_pos == '\r' || *m_pos == '\n'))
            ++m_pos;
        t.offset = m_pos - m_begin;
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
                while (m_pos < m_end) {
                    const char b = *m_pos;
                    if (b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n')
                        break;
                    ++m_pos;
                }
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
        if (isLetter(s)) {
            const char *name = m_pos;
            while (m_pos < m_end && isLetter(*m_pos))
                ++m_pos;
            qsizetype len = m_pos - name;
            if (len > MaxWordLength)
                len = MaxWordLength;
            t.kind = Token::Word;
            t.text = QByteArrayView(name, len);
            bool negative = false;
            if (m_pos < m_end && *m_pos == '-' && m_pos + 1 < m_end && isDigit(m_pos[1])) {
                negative = true;
                ++m_pos;
            }
            if (m_pos < m_end && isDigit(*m_pos)) {
                qint64 value = 0;
                while (m_pos < m_end && isDigit(*m_pos)) {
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
                const int v = hexValue(h);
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
