#include "codepages.h"
#include "tokenizer.h"

#include <QByteArray>

#include <unicode/ucsdet.h>

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

// The code page of a file that names none, told from its 8-bit text.

namespace rtf {

namespace {

constexpr qsizetype MaxScanned = 1 << 20;  // input looked at, at most
constexpr qsizetype MaxSample = 1 << 16;   // text handed to the detector, at most

// Groups whose content is no text of the document's, or no 8-bit text at all.
bool isSkippedGroup(QByteArrayView word)
{
    static constexpr std::string_view skipped[] = {"colortbl", "fonttbl", "info", "pict", "stylesheet", "listtable",
                                                   "listoverridetable", "object", "themedata", "datastore"};
    for (std::string_view s : skipped)
        if (word == QByteArrayView(s.data(), qsizetype(s.size())))
            return true;
    return false;
}

// The Windows code page an ICU detector's answer stands for, among the single-byte ones; 0 for
// any other answer.
int windowsCodePage(const char *name)
{
    static constexpr struct { const char *name; int codePage; } pages[] = {
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"ISO-8859-1", 1252},
        {"ISO-8859-2", 1250},   {"ISO-8859-5", 1251},   {"ISO-8859-6", 1256},   {"ISO-8859-7", 1253},
        {"ISO-8859-8", 1255},   {"ISO-8859-8-I", 1255}, {"ISO-8859-9", 1254},   {"KOI8-R", 1251},
    };
    for (const auto &p : pages)
        if (std::strcmp(name, p.name) == 0)
            return p.codePage;
    return 0;
}

} // namespace

QByteArray eightBitText(QByteArrayView rtf)
{
    Tokenizer tok(rtf.first(std::min(rtf.size(), MaxScanned)));
    QByteArray sample;
    qsizetype high = 0;
    bool groupOpened = false;
    for (;;) {
        const Token t = tok.next();
        if (t.kind == Token::End || sample.size() >= MaxSample)
            break;
        const bool groupStart = groupOpened;
        groupOpened = t.kind == Token::GroupOpen;
        const bool skip = groupStart
            && ((t.kind == Token::Symbol && t.byte == '*') || (t.kind == Token::Word && isSkippedGroup(t.text)));
        if (skip) {
            for (int depth = 1; depth > 0;) {
                const Token n = tok.next();
                if (n.kind == Token::End)
                    break;
                if (n.kind == Token::GroupOpen)
                    ++depth;
                else if (n.kind == Token::GroupClose)
                    --depth;
                else if (n.kind == Token::Word && n.hasParam && n.param > 0 && n.text == "bin")
                    tok.skipBytes(n.param);
            }
            continue;
        }
        switch (t.kind) {
        case Token::Text:
            sample.append(t.text);
            for (char c : t.text)
                high += quint8(c) >= 0x80;
            break;
        case Token::Hex:
            sample.append(char(t.byte));
            high += t.byte >= 0x80;
            break;
        case Token::Word:
            if (t.text == "bin" && t.hasParam && t.param > 0)
                tok.skipBytes(t.param);
            else if (t.text == "par" || t.text == "line" || t.text == "tab")
                sample.append(' ');
            break;
        default:
            break;
        }
    }
    return high > 0 ? sample : QByteArray();
}

int guessCodePage(QByteArrayView text, int fallback)
{
    if (text.isEmpty())
        return fallback;
    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&err);
    if (U_FAILURE(err))
        return fallback;
    ucsdet_setText(detector, text.data(), int32_t(text.size()), &err);
    int32_t count = 0;
    const UCharsetMatch **matches = U_SUCCESS(err) ? ucsdet_detectAll(detector, &count, &err) : nullptr;
    // The confidence of each single-byte page the detector names, best first.
    std::vector<std::pair<int, int>> pages;
    for (int32_t i = 0; U_SUCCESS(err) && i < count; ++i) {
        const char *name = ucsdet_getName(matches[i], &err);
        const int confidence = ucsdet_getConfidence(matches[i], &err);
        if (U_SUCCESS(err))
            if (const int cp = windowsCodePage(name))
                pages.emplace_back(cp, confidence);
    }
    const auto confidenceOf = [&pages](int cp) {
        for (const auto &[page, confidence] : pages)
            if (page == cp)
                return confidence;
        return -1;
    };
    int result = fallback;
    // Below this the detector is guessing: a few words tell it little.
    constexpr int Sure = 20;
    if (!pages.empty() && pages.front().second >= Sure) {
        const auto [best, confidence] = pages.front();
        result = best;
        // A few accented letters read as several Latin pages alike; western European is by far
        // the commonest of them. And the page the program falls back on wins a near tie.
        if ((best == 1250 || best == 1254) && confidenceOf(1252) >= confidence - 15)
            result = 1252;
        if (confidenceOf(fallback) >= confidence - 10)
            result = fallback;
    }
    ucsdet_close(detector);
    return result;
}

int undeclaredCodePage(QByteArrayView rtf)
{
    const int fallback = systemCodePage();
    // Nearly every file names its code page in its first line: those are not sampled at all.
    if (rtf.first(std::min<qsizetype>(rtf.size(), 1 << 16)).indexOf("\\ansicpg") >= 0)
        return fallback;
    return guessCodePage(eightBitText(rtf), fallback);
}

} // namespace rtf
