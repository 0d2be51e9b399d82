#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <limits>
#include <memory>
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

/// The 8-bit text of an RTF file's first megabyte, in reading order and as bytes (raw and
/// \'hh alike), without its tables, pictures and optional groups; empty when none of it is
/// above 0x7F.
QByteArray eightBitText(QByteArrayView rtf);

/// The single-byte Windows code page that 8-bit text most likely is, by ICU's charset detection;
/// fallback when the text has nothing to tell or tells no single-byte page.
int guessCodePage(QByteArrayView text, int fallback);

/// The code page of the 8-bit text of a file that names none (no \ansicpg): guessed from the
/// text, else systemCodePage().
int undeclaredCodePage(QByteArrayView rtf);

/// For a double-byte code page (932, 936, 949, 950) the table of its lead bytes, else nullptr.
const bool *leadBytesOf(int codePage);

/// True for the font that Word reads as the Symbol font, whatever charset it is given.
bool isSymbolFontName(QStringView name);

/// The Unicode character of a byte in the Symbol font.
char16_t symbolToUnicode(quint8 byte);

/// A reader that maps a symbol font's bytes takes each through the font's own table: the Symbol
/// font's to Unicode (symbolFont), any other's to U+F000 + byte; others read the bytes as the
/// code page's characters. The table gives the byte that a mapping reader reads as a character
/// (0: none), so that text in a symbol font can be written as \uN for every reader that knows \u,
/// with that byte as the fallback for the readers that do not (an "A" in the Symbol font must not
/// turn into Alpha, nor an Alpha into "A").
const std::array<unsigned char, 0x10000> &symbolFontBytes(bool symbolFont);

/// ICU's converter for a code page's 8-bit text, as CodePageDecoder reads it (nullptr: none;
/// the caller closes it).
UConverter *openConverter(int codePage);

/// The code page that CodePageDecoder reads codePage's text as: codePage itself, or windows-1252
/// for one ICU does not know.
int decodedCodePage(int codePage);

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

    /// For a single-byte code page, what decode() makes of each byte on its own, with 0 for a
    /// byte whose reading can depend on the bytes around it (one it does not map, 0x1A, 0x00);
    /// nullptr for any other code page.
    const char16_t *singleByteTable(int codePage);

private:
    UConverter *converter(int codePage);

    std::unordered_map<int, UConverter *> m_converters;
    std::unordered_map<UConverter *, std::unique_ptr<char16_t[]>> m_tables;
    int m_tableCodePage = std::numeric_limits<int>::min(); ///< none looked up yet
    const char16_t *m_table = nullptr;
    int m_lastCodePage = 0;
    UConverter *m_last = nullptr;
};

} // namespace rtf
