#include "tokenizer.h"

#include <climits>

namespace rtf {

constexpr bool textTableIsRight()
{
    int ends = 0;
    for (int b = 0; b < 256; ++b)
        ends += lex::endsText[b];
    return ends == 5 && lex::endsText[int('\\')] && lex::endsText[int('{')] && lex::endsText[int('}')]
        && lex::endsText[int('\r')] && lex::endsText[int('\n')];
}
static_assert(textTableIsRight(), "endsText must hold exactly the bytes that end plain text");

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

} // namespace rtf
