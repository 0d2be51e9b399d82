#include "keywords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace rtf {

namespace {

using K = KeywordKind;
using D = Destination;

constexpr quint8 kw(Kw k) { return quint8(k); }
constexpr quint8 dest(D d) { return quint8(d); }

// Sorted by name (byte order).
constexpr Keyword table[] = {
    {"aftncn", K::Dest, dest(D::Skip), 0},
    {"aftnnalc", K::Flag, kw(Kw::EndnoteAlphaLower), 0},
    {"aftnnar", K::Flag, kw(Kw::EndnoteArabic), 0},
    {"aftnnauc", K::Flag, kw(Kw::EndnoteAlphaUpper), 0},
    {"aftnnchi", K::Flag, kw(Kw::EndnoteChicago), 0},
    {"aftnnrlc", K::Flag, kw(Kw::EndnoteRomanLower), 0},
    {"aftnnruc", K::Flag, kw(Kw::EndnoteRomanUpper), 0},
    {"aftnsep", K::Dest, dest(D::Skip), 0},
    {"aftnsepc", K::Dest, dest(D::Skip), 0},
    {"aftnstart", K::Value, kw(Kw::EndnoteStart), 1},
    {"annotation", K::Dest, dest(D::Skip), 0},
    {"ansi", K::Flag, kw(Kw::Ansi), 0},
    {"ansicpg", K::Value, kw(Kw::AnsiCpg), 0},
    {"atnauthor", K::Dest, dest(D::Skip), 0},
    {"atndate", K::Dest, dest(D::Skip), 0},
    {"atnid", K::Dest, dest(D::Skip), 0},
    {"atnref", K::Dest, dest(D::Skip), 0},
    {"atrfend", K::Dest, dest(D::Skip), 0},
    {"atrfstart", K::Dest, dest(D::Skip), 0},
    {"author", K::Dest, dest(D::Skip), 0},
    {"b", K::Toggle, kw(Kw::Bold), 1},
    {"background", K::Dest, dest(D::Skip), 0},
    {"bin", K::Value, kw(Kw::Bin), 0},
    {"bkmkend", K::Dest, dest(D::Skip), 0},
    {"bkmkstart", K::Dest, dest(D::Skip), 0},
    {"blipuid", K::Dest, dest(D::Skip), 0},
    {"blue", K::Value, kw(Kw::Blue), 0},
    {"bullet", K::Char, 0, 0x2022},
    {"buptim", K::Dest, dest(D::Skip), 0},
    {"cb", K::Value, kw(Kw::BackColor), 0},
    {"cell", K::Flag, kw(Kw::Cell), 0},
    {"cf", K::Value, kw(Kw::ForeColor), 0},
    {"chcbpat", K::Value, kw(Kw::BackColor), 0},
    {"chftn", K::Flag, kw(Kw::Chftn), 0},
    {"colorschememapping", K::Dest, dest(D::Skip), 0},
    {"colortbl", K::Dest, dest(D::ColorTable), 0},
    {"comment", K::Dest, dest(D::Skip), 0},
    {"company", K::Dest, dest(D::Skip), 0},
    {"cpg", K::Value, kw(Kw::FontCpg), 0},
    {"creatim", K::Dest, dest(D::Skip), 0},
    {"datafield", K::Dest, dest(D::Skip), 0},
    {"datastore", K::Dest, dest(D::Skip), 0},
    {"deff", K::Value, kw(Kw::Deff), 0},
    {"dn", K::Value, kw(Kw::Down), 6},
    {"do", K::Dest, dest(D::Skip), 0},
    {"doccomm", K::Dest, dest(D::Skip), 0},
    {"docvar", K::Dest, dest(D::Skip), 0},
    {"emdash", K::Char, 0, 0x2014},
    {"emspace", K::Char, 0, 0x2003},
    {"endash", K::Char, 0, 0x2013},
    {"enspace", K::Char, 0, 0x2002},
    {"expandedcolortbl", K::Dest, dest(D::Skip), 0},
    {"f", K::Value, kw(Kw::Font), 0},
    {"falt", K::Dest, dest(D::Skip), 0},
    {"fchars", K::Dest, dest(D::Skip), 0},
    {"fcharset", K::Value, kw(Kw::FontCharset), 0},
    {"fi", K::Value, kw(Kw::FirstIndent), 0},
    {"field", K::Dest, dest(D::Field), 0},
    {"filetbl", K::Dest, dest(D::Skip), 0},
    {"fldinst", K::Dest, dest(D::FieldInstruction), 0},
    {"fldrslt", K::Dest, dest(D::FieldResult), 0},
    {"fldtype", K::Dest, dest(D::Skip), 0},
    {"fname", K::Dest, dest(D::Skip), 0},
    {"fonttbl", K::Dest, dest(D::FontTable), 0},
    {"footer", K::Dest, dest(D::Skip), 0},
    {"footerf", K::Dest, dest(D::Skip), 0},
    {"footerl", K::Dest, dest(D::Skip), 0},
    {"footerr", K::Dest, dest(D::Skip), 0},
    {"footnote", K::Dest, dest(D::Skip), 0},
    {"formfield", K::Dest, dest(D::Skip), 0},
    {"fprq", K::Value, kw(Kw::FontPitch), 0},
    {"fs", K::Value, kw(Kw::FontSize), 24},
    {"ftncn", K::Dest, dest(D::Skip), 0},
    {"ftnnalc", K::Flag, kw(Kw::FootnoteAlphaLower), 0},
    {"ftnnar", K::Flag, kw(Kw::FootnoteArabic), 0},
    {"ftnnauc", K::Flag, kw(Kw::FootnoteAlphaUpper), 0},
    {"ftnnchi", K::Flag, kw(Kw::FootnoteChicago), 0},
    {"ftnnrlc", K::Flag, kw(Kw::FootnoteRomanLower), 0},
    {"ftnnruc", K::Flag, kw(Kw::FootnoteRomanUpper), 0},
    {"ftnsep", K::Dest, dest(D::Skip), 0},
    {"ftnsepc", K::Dest, dest(D::Skip), 0},
    {"ftnstart", K::Value, kw(Kw::FootnoteStart), 1},
    {"generator", K::Dest, dest(D::Skip), 0},
    {"green", K::Value, kw(Kw::Green), 0},
    {"header", K::Dest, dest(D::Skip), 0},
    {"headerf", K::Dest, dest(D::Skip), 0},
    {"headerl", K::Dest, dest(D::Skip), 0},
    {"headerr", K::Dest, dest(D::Skip), 0},
    {"highlight", K::Value, kw(Kw::BackColor), 0},
    {"hlinkbase", K::Dest, dest(D::Skip), 0},
    {"i", K::Toggle, kw(Kw::Italic), 1},
    {"info", K::Dest, dest(D::Skip), 0},
    {"keycode", K::Dest, dest(D::Skip), 0},
    {"keywords", K::Dest, dest(D::Skip), 0},
    {"latentstyles", K::Dest, dest(D::Skip), 0},
    {"lchars", K::Dest, dest(D::Skip), 0},
    {"ldblquote", K::Char, 0, 0x201C},
    {"levelnumbers", K::Dest, dest(D::Skip), 0},
    {"leveltext", K::Dest, dest(D::Skip), 0},
    {"li", K::Value, kw(Kw::LeftIndent), 0},
    {"lin", K::Value, kw(Kw::LeftIndent), 0},
    {"line", K::Flag, kw(Kw::Line), 0},
    {"list", K::Dest, dest(D::Skip), 0},
    {"listlevel", K::Dest, dest(D::Skip), 0},
    {"listname", K::Dest, dest(D::Skip), 0},
    {"listoverride", K::Dest, dest(D::Skip), 0},
    {"listoverridetable", K::Dest, dest(D::Skip), 0},
    {"listpicture", K::Dest, dest(D::Skip), 0},
    {"listtable", K::Dest, dest(D::Skip), 0},
    {"listtext", K::Dest, dest(D::Transparent), 0},
    {"lquote", K::Char, 0, 0x2018},
    {"ltrmark", K::Char, 0, 0x200E},
    {"mac", K::Flag, kw(Kw::Mac), 0},
    {"mmathPr", K::Dest, dest(D::Skip), 0},
    {"nestcell", K::Flag, kw(Kw::NestCell), 0},
    {"nestrow", K::Flag, kw(Kw::NestRow), 0},
    {"nesttableprops", K::Dest, dest(D::Transparent), 0},
    {"nonesttables", K::Dest, dest(D::Skip), 0},
    {"nonshppict", K::Dest, dest(D::Skip), 0},
    {"nosupersub", K::Flag, kw(Kw::NoSuperSub), 0},
    {"objalias", K::Dest, dest(D::Skip), 0},
    {"objclass", K::Dest, dest(D::Skip), 0},
    {"objdata", K::Dest, dest(D::Skip), 0},
    {"object", K::Dest, dest(D::Transparent), 0},
    {"objname", K::Dest, dest(D::Skip), 0},
    {"objsect", K::Dest, dest(D::Skip), 0},
    {"objtime", K::Dest, dest(D::Skip), 0},
    {"operator", K::Dest, dest(D::Skip), 0},
    {"page", K::Flag, kw(Kw::Page), 0},
    {"panose", K::Dest, dest(D::Skip), 0},
    {"par", K::Flag, kw(Kw::Par), 0},
    {"pard", K::Flag, kw(Kw::Pard), 0},
    {"passwordhash", K::Dest, dest(D::Skip), 0},
    {"pc", K::Flag, kw(Kw::Pc), 0},
    {"pca", K::Flag, kw(Kw::Pca), 0},
    {"pgdsc", K::Dest, dest(D::Skip), 0},
    {"pgdsctbl", K::Dest, dest(D::Skip), 0},
    {"picprop", K::Dest, dest(D::Skip), 0},
    {"pict", K::Dest, dest(D::Picture), 0},
    {"plain", K::Flag, kw(Kw::Plain), 0},
    {"pn", K::Dest, dest(D::Skip), 0},
    {"pnseclvl", K::Dest, dest(D::Skip), 0},
    {"pntext", K::Dest, dest(D::Transparent), 0},
    {"pntxta", K::Dest, dest(D::Skip), 0},
    {"pntxtb", K::Dest, dest(D::Skip), 0},
    {"printim", K::Dest, dest(D::Skip), 0},
    {"private", K::Dest, dest(D::Skip), 0},
    {"qc", K::Flag, kw(Kw::AlignCenter), 0},
    {"qd", K::Flag, kw(Kw::AlignJustify), 0},
    {"qj", K::Flag, kw(Kw::AlignJustify), 0},
    {"ql", K::Flag, kw(Kw::AlignLeft), 0},
    {"qmspace", K::Char, 0, 0x2005},
    {"qr", K::Flag, kw(Kw::AlignRight), 0},
    {"rdblquote", K::Char, 0, 0x201D},
    {"red", K::Value, kw(Kw::Red), 0},
    {"result", K::Dest, dest(D::Transparent), 0},
    {"revtbl", K::Dest, dest(D::Skip), 0},
    {"revtim", K::Dest, dest(D::Skip), 0},
    {"ri", K::Value, kw(Kw::RightIndent), 0},
    {"rin", K::Value, kw(Kw::RightIndent), 0},
    {"row", K::Flag, kw(Kw::Row), 0},
    {"rquote", K::Char, 0, 0x2019},
    {"rsidtbl", K::Dest, dest(D::Skip), 0},
    {"rtlmark", K::Char, 0, 0x200F},
    {"sa", K::Value, kw(Kw::SpaceAfter), 0},
    {"sb", K::Value, kw(Kw::SpaceBefore), 0},
    {"sect", K::Flag, kw(Kw::Sect), 0},
    {"shppict", K::Dest, dest(D::Transparent), 0},
    {"shprslt", K::Dest, dest(D::Transparent), 0},
    {"sl", K::Value, kw(Kw::LineSpacing), 0},
    {"slmult", K::Value, kw(Kw::LineMultiple), 0},
    {"sn", K::Dest, dest(D::Skip), 0},
    {"sp", K::Dest, dest(D::Skip), 0},
    {"strike", K::Toggle, kw(Kw::Strike), 1},
    {"striked", K::Toggle, kw(Kw::StrikeDouble), 1},
    {"stylesheet", K::Dest, dest(D::Skip), 0},
    {"sub", K::Flag, kw(Kw::Sub), 0},
    {"subject", K::Dest, dest(D::Skip), 0},
    {"super", K::Flag, kw(Kw::Super), 0},
    {"sv", K::Dest, dest(D::Skip), 0},
    {"tab", K::Flag, kw(Kw::Tab), 0},
    {"tb", K::Value, kw(Kw::BarTab), 0},
    {"tc", K::Dest, dest(D::Skip), 0},
    {"tcn", K::Dest, dest(D::Skip), 0},
    {"template", K::Dest, dest(D::Skip), 0},
    {"themedata", K::Dest, dest(D::Skip), 0},
    {"title", K::Dest, dest(D::Skip), 0},
    {"tx", K::Value, kw(Kw::TabStop), 0},
    {"txe", K::Dest, dest(D::Skip), 0},
    {"u", K::Value, kw(Kw::U), 0},
    {"uc", K::Value, kw(Kw::Uc), 1},
    {"ud", K::Dest, dest(D::Ud), 0},
    {"ul", K::Toggle, kw(Kw::Underline), 1},
    {"ulc", K::Value, kw(Kw::None), 0},
    {"uld", K::Toggle, kw(Kw::UnderlineDotted), 1},
    {"uldash", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldashd", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldashdd", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldb", K::Toggle, kw(Kw::UnderlineDouble), 1},
    {"ulhwave", K::Toggle, kw(Kw::UnderlineWave), 1},
    {"ulldash", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulnone", K::Flag, kw(Kw::UnderlineNone), 0},
    {"ulth", K::Toggle, kw(Kw::Underline), 1},
    {"ulthd", K::Toggle, kw(Kw::UnderlineDotted), 1},
    {"ulthdash", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthdashd", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthdashdd", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthldash", K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ululdbwave", K::Toggle, kw(Kw::UnderlineWave), 1},
    {"ulw", K::Toggle, kw(Kw::UnderlineWord), 1},
    {"ulwave", K::Toggle, kw(Kw::UnderlineWave), 1},
    {"up", K::Value, kw(Kw::Up), 6},
    {"upr", K::Dest, dest(D::Upr), 0},
    {"userprops", K::Dest, dest(D::Skip), 0},
    {"v", K::Toggle, kw(Kw::Hidden), 1},
    {"wgrffmtfilter", K::Dest, dest(D::Skip), 0},
    {"xe", K::Dest, dest(D::Skip), 0},
    {"xmlnstbl", K::Dest, dest(D::Skip), 0},
    {"zwj", K::Char, 0, 0x200D},
    {"zwnj", K::Char, 0, 0x200C},
};

constexpr bool sorted()
{
    for (std::size_t i = 1; i < std::size(table); ++i)
        if (!(table[i - 1].name < table[i].name))
            return false;
    return true;
}
static_assert(sorted(), "the keyword table is kept sorted, so that a name is listed once");

constexpr std::size_t HashSize = 1024; // a power of two, several times the table's size

constexpr std::size_t hashName(std::string_view n)
{
    std::size_t h = 2166136261u;
    for (char c : n)
        h = (h ^ std::size_t(quint8(c))) * 16777619u;
    return h & (HashSize - 1);
}

// Open addressing over the sorted table: a look-up costs one hash and about one comparison.
constexpr std::array<qint16, HashSize> makeIndex()
{
    std::array<qint16, HashSize> index{};
    for (auto &slot : index)
        slot = -1;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        std::size_t h = hashName(table[i].name);
        while (index[h] >= 0)
            h = (h + 1) & (HashSize - 1);
        index[h] = qint16(i);
    }
    return index;
}

constexpr std::array<qint16, HashSize> hashIndex = makeIndex();

// A name of up to eight bytes, little end first; no name holds a zero byte, so none is ambiguous.
constexpr quint64 packName(std::string_view n)
{
    quint64 k = 0;
    for (std::size_t i = 0; i < n.size(); ++i)
        k |= quint64(quint8(n[i])) << (8 * i);
    return k;
}

constexpr std::array<detail::ShortSlot, detail::ShortSize> makeShortIndex()
{
    std::array<detail::ShortSlot, detail::ShortSize> index{};
    for (auto &slot : index)
        slot = {0, nullptr};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (table[i].name.size() > 8)
            continue;
        const quint64 k = packName(table[i].name);
        std::size_t h = detail::hashPacked(k);
        while (index[h].keyword)
            h = (h + 1) & (detail::ShortSize - 1);
        index[h] = {k, &table[i]};
    }
    return index;
}

} // namespace

namespace detail {

constexpr std::array<ShortSlot, ShortSize> shortIndex = makeShortIndex();

const Keyword *findLongKeyword(QByteArrayView name)
{
    const std::string_view key(name.data(), std::size_t(name.size()));
    for (std::size_t h = hashName(key);; h = (h + 1) & (HashSize - 1)) {
        const qint16 i = hashIndex[h];
        if (i < 0)
            return nullptr;
        if (table[i].name == key)
            return &table[i];
    }
}

} // namespace detail

} // namespace rtf
