/*
 * Sets the tokenizer's input range, moves past raw bytes within it, and checks the text-ending
 * table at compile time.
 */
#include "tokenizer.h"

#include <algorithm>
#include <climits>

namespace rtf {

constexpr bool textTableIsRight()
{
    int ends = 0;
    for (int b = 0; b < 256; ++b)
        ends += lex::endsText[b];
    // With the count at five, these five bytes leave no room for another.
    return ends == 5 && lex::endsText[int('\\')] && lex::endsText[int('{')] && lex::endsText[int('}')]
        && lex::endsText[int('\r')] && lex::endsText[int('\n')];
}
static_assert(textTableIsRight(), "endsText must hold exactly the bytes that end plain text");

Tokenizer::Tokenizer(QByteArrayView data)
    : m_pos(data.data()), m_end(data.data() + data.size())
{
}

void Tokenizer::skipBytes(qint64 n)
{
    // Capped at the input's end: 10 with 4 bytes left moves 4; a negative n moves nothing.
    if (n > 0)
        m_pos += std::min<qint64>(n, m_end - m_pos);
}

} // namespace rtf
