#pragma once

#include <QByteArrayView>
#include <QString>

#include <unordered_map>

struct UConverter;

namespace rtf {

/// Pseudo code pages for fonts with \fcharset2: the Symbol font's own encoding, mapped to
/// Unicode, and every other symbol font (Wingdings ...), kept in the private use area at
/// U+F000 + byte as Word does.
inline constexpr int SymbolCodePage = 42;
inline constexpr int PrivateSymbolCodePage = -42;

/// The Windows code page for an RTF \fcharset, or 0 when the charset names none (1, unknown).
int codePageForCharset(int charset);

/// The code page the system uses for 8-bit text that declares none: the ANSI code page on
/// Windows, windows-1251 (the interface's Cyrillic one) elsewhere.
int systemCodePage();

/// For a double-byte code page (932, 936, 949, 950) the table of its lead bytes, else nullptr.
const bool *leadBytesOf(int codePage);

/// True for the font that Word reads as the Symbol font, whatever charset it is given.
bool isSymbolFontName(QStringView name);

/// The Unicode character of a byte in the Symbol font.
char16_t symbolToUnicode(quint8 byte);

/// Decodes 8-bit text through ICU converters, opened once per code page and kept.
class CodePageDecoder
{
public:
    CodePageDecoder() = default;
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder &) = delete;
    CodePageDecoder &operator=(const CodePageDecoder &) = delete;

    /// Appends bytes, taken in codePage, to out. An unknown code page reads as windows-1252;
    /// bytes that do not decode become U+FFFD, none are dropped.
    void decode(int codePage, QByteArrayView bytes, QString &out);

private:
    UConverter *converter(int codePage);

    std::unordered_map<int, UConverter *> m_converters;
    int m_lastCodePage = 0;
    UConverter *m_last = nullptr;
};

} // namespace rtf
