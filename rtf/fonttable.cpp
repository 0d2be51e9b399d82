#include "reader.h"

#include <algorithm>
#include <limits>

// The font and colour tables: their entries as they are read, and the look-up of a font by its
// number or name.

namespace rtf {

const FontInfo *RtfReader::resolveFont(int number)
{
    if (number == NoFont)
        number = m_deff;
    if (number == m_cachedFontNumber && m_cachedFontGeneration == m_fontGeneration)
        return m_cachedFont;
    m_cachedFontNumber = number;
    m_cachedFontGeneration = m_fontGeneration;
    const auto lookUp = [this](int n) -> const FontInfo * {
        if (n >= 0 && n < int(m_smallFontNumbers.size()))
            return m_smallFontNumbers[size_t(n)];
        if (n == NoFont || (n >= 0 && n <= MaxSmallFontNumber))
            return nullptr;
        return m_fontByNumber.value(n, nullptr);
    };
    m_cachedFont = lookUp(number);
    // A number the table lacks means the default font, as in Word.
    if (!m_cachedFont && number != m_deff)
        m_cachedFont = lookUp(m_deff);
    return m_cachedFont;
}

// The font's own name is read in its code page, so a DBCS name needs lead-byte pairing before
// the font is committed.
void RtfReader::fontCodePageChanged()
{
    if (leadBytesOf(m_font.codePage))
        m_anyDbcs = true;
    updateLeadBytes();
}

void RtfReader::commitFont()
{
    flushText();
    if (!m_fontPending)
        return;
    m_fontPending = false;
    // Spaces at the edges are a writer's layout, unless they were written escaped.
    qsizetype from = 0, to = m_fontName.size();
    while (from < to && from < m_fontNameKeptFrom && m_fontName[from].isSpace())
        ++from;
    while (to > from && to > m_fontNameKeptTo && m_fontName[to - 1].isSpace())
        --to;
    m_font.name = m_fontName.sliced(from, to - from);
    m_fontNameKeptFrom = std::numeric_limits<qsizetype>::max();
    m_fontNameKeptTo = 0;
    // Word treats the font called Symbol as the symbol font whatever charset a writer gave it.
    if (isSymbolFontName(m_font.name))
        m_font.codePage = SymbolCodePage;
    else if (m_font.charset == 2)
        m_font.codePage = PrivateSymbolCodePage;
    // No document has more fonts than this; more are only input to swell memory, and text
    // in them takes the default font.
    if (m_fonts.size() >= MaxFonts) {
        m_fontName.clear();
        return;
    }
    m_font.alt = m_font.alt.trimmed();
    m_font.families = fontFallbacks(m_font);
    m_fonts.push_back(m_font);
    m_keptFonts.push_back({m_fontNumber, m_font.name, m_font.charset, m_font.pitch});
    m_font.alt.clear();
    m_font.family = 0;
    // A number the file gives twice keeps its first font: every table of the file is kept as
    // one, written before the text, so a later entry must not change text read before it.
    if (m_fontNumber >= 0 && m_fontNumber <= MaxSmallFontNumber) {
        if (m_fontNumber >= int(m_smallFontNumbers.size()))
            m_smallFontNumbers.resize(size_t(m_fontNumber) + 1, nullptr);
        if (!m_smallFontNumbers[size_t(m_fontNumber)])
            m_smallFontNumbers[size_t(m_fontNumber)] = &m_fonts.back();
    } else if (!m_fontByNumber.contains(m_fontNumber)) {
        m_fontByNumber.insert(m_fontNumber, &m_fonts.back());
    }
    m_fontByName.insert(m_fonts.back().name, &m_fonts.back());
    ++m_fontGeneration;
    if (leadBytesOf(m_font.codePage))
        m_anyDbcs = true;
    m_fontName.clear();
}

// An escaped character below 0x40 is never half of a double-byte one, so it goes into the name as
// it is, and is kept even where it is a space at the name's edge.
void RtfReader::addEscapedFontNameChar(char16_t c)
{
    flushBytes();
    m_fontNameKeptFrom = std::min(m_fontNameKeptFrom, m_fontName.size());
    m_fontName.append(QChar(c));
    m_fontNameKeptTo = m_fontName.size();
}

// Text holds a "\", "{" or "}" only as the second byte of a double-byte character.
void RtfReader::notePairs(QByteArrayView text)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\\' || c == '{' || c == '}'; }))
        m_pairs.push_back(text);
}

// A double-byte character whose second byte is "\", "{" or "}" is kept as escapes: as it came, its
// first byte would be written escaped on its own, and its second would start a word or a group.
// Gives slice so, or a null array where it has none.
QByteArray RtfReader::withPairsEscaped(QByteArrayView slice)
{
    if (m_pairs.empty())
        return {};
    static const char hex[] = "0123456789abcdef";
    QByteArray escaped;
    const char *at = slice.data();
    const char *const end = slice.data() + slice.size();
    for (const QByteArrayView text : std::exchange(m_pairs, {})) {
        if (text.data() < at || text.data() + text.size() > end)
            continue;
        escaped.append(QByteArrayView(at, text.data()));
        for (char c : text) {
            if (quint8(c) >= 0x80 || c == '\\' || c == '{' || c == '}') {
                const char e[4] = {'\\', '\'', hex[quint8(c) >> 4], hex[quint8(c) & 15]};
                escaped.append(e, 4);
            } else {
                escaped.append(c);
            }
        }
        at = text.data() + text.size();
    }
    if (escaped.isNull())
        return {};
    escaped.append(QByteArrayView(at, end));
    return escaped;
}

// The file's font tables are kept as one. Each was read from its own start, so where there is more
// than one, each is kept in a group of its own: what one leaves behind (an entry without its ";",
// a word that makes the rest of it another destination) is not to take in the next.
void RtfReader::keepFontTable(QByteArrayView table)
{
    // Kept on its own, in the saved file's table: a destination after it in its group is kept
    // from its own word on, without the table again.
    ++m_keptPieces;
    const QByteArray escaped = withPairsEscaped(table);
    if (!escaped.isNull())
        table = escaped;
    if (++m_keptFontTables == 2)
        m_keptFontTable = '{' + m_keptFontTable + '}';
    if (m_keptFontTables >= 2)
        m_keptFontTable.append('{');
    // Its \u fallbacks are as long as the \uc it was read with says; the saved file's is 1.
    if (m_fontTableUc != 1) {
        m_keptFontTable.append("\\uc");
        m_keptFontTable.append(QByteArray::number(m_fontTableUc));
        m_keptFontTable.append(' ');
    }
    m_keptFontTable.append(table);
    if (m_keptFontTables >= 2)
        m_keptFontTable.append('}');
}

void RtfReader::commitColor()
{
    // A colour table longer than any \\cf a writer would use is only input to swell memory.
    if (m_colors.size() < MaxColors)
        m_colors.push_back({qRgb(m_red, m_green, m_blue), !m_colorSet});
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
}

const FontInfo *RtfReader::fontByName(const QString &name)
{
    if (const FontInfo *f = m_fontByName.value(name))
        return f;
    if (m_fonts.size() >= MaxFonts)
        return nullptr;
    FontInfo f;
    f.name = name;
    f.charset = 2;
    f.codePage = isSymbolFontName(name) ? SymbolCodePage : PrivateSymbolCodePage;
    f.families = fontFallbacks(f);
    m_fonts.push_back(f);
    m_fontByName.insert(name, &m_fonts.back());
    return &m_fonts.back();
}

void RtfReader::handleFontWord(Kw id, int value)
{
    GroupState &st = state();
    switch (id) {
    case Kw::FontCharset:
        if (st.dest == Destination::FontTable && m_fontPending) {
            m_font.charset = value;
            if (!m_fontHasCpg)
                m_font.codePage = codePageForCharset(value);
            fontCodePageChanged();
        }
        return;
    case Kw::FontCpg:
        if (st.dest == Destination::FontTable && m_fontPending && value > 0) {
            m_font.codePage = value;
            m_fontHasCpg = true;
            fontCodePageChanged();
        }
        return;
    case Kw::FontPitch:
        if (st.dest == Destination::FontTable && m_fontPending)
            m_font.pitch = value;
        return;
    case Kw::FontFamily:
        if (st.dest == Destination::FontTable && m_fontPending)
            m_font.family = quint8(value);
        return;
    case Kw::Font:
        flushText();
        if (st.dest == Destination::FontTable) {
            commitFont();
            m_fontPending = true;
            m_fontEntryDepth = int(m_stack.size());
            m_fontHasCpg = false;
            m_fontNumber = value;
            m_font = FontInfo();
            m_fontName.clear();
        } else {
            st.fontNumber = value;
            updateLeadBytes();
        }
        return;
    default:
        return;
    }
}

void RtfReader::handleColorWord(Kw id, int value)
{
    if (state().dest != Destination::ColorTable)
        return;
    const int c = std::clamp(value, 0, 255);
    (id == Kw::Red ? m_red : id == Kw::Green ? m_green : m_blue) = c;
    m_colorSet = true;
}
} // namespace rtf
