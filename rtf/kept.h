#pragma once

#include <QByteArrayView>

#include <algorithm>

class QTextBlockFormat;
class QTextCharFormat;

namespace rtf {

/// Calls f(name, hasParam, param) for each control word of kept words such as "\lang1049\caps".
template <typename F>
void forEachKeptWord(QByteArrayView words, F f)
{
    const char *p = words.data();
    const char *const end = p + words.size();
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        const char *name = ++p;
        while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
            ++p;
        const QByteArrayView word(name, p - name);
        const bool negative = p < end && *p == '-';
        p += negative;
        bool hasParam = false;
        long long value = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            hasParam = true;
            value = std::min(value * 10 + (*p - '0'), 1ll << 31);
        }
        if (!word.isEmpty())
            f(word, hasParam, int(negative ? -value : std::min(value, (1ll << 31) - 1)));
    }
}

/// Shows what Qt can of kept character words: \caps, \scaps, \expnd, \expndtw, \charscalex.
void showKeptCharWords(QByteArrayView words, QTextCharFormat &format);
/// Shows what Qt can of kept paragraph words: \rtlpar, \ltrpar.
void showKeptParagraphWords(QByteArrayView words, QTextBlockFormat &format);

} // namespace rtf
