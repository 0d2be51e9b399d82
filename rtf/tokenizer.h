#pragma once

#include <QByteArrayView>
#include <QtGlobal>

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
    qint64 offset = 0;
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

    /// Skips up to n bytes of raw data (after \binN); returns how many were skipped.
    qint64 skipBytes(qint64 n);

    /// While set, a byte for which isLead[byte] is true is kept in a Text token with the byte
    /// after it, whatever that byte is: a DBCS trail byte may be '\\', '{' or '}'.
    void setLeadBytes(const bool *isLead) { m_lead = isLead; }

    qint64 offset() const { return m_pos - m_begin; }
    bool atEnd() const { return m_pos >= m_end; }

private:
    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    const bool *m_lead = nullptr;
};

} // namespace rtf
