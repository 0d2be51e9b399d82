#include "reader.h"

#include "document.h"

#include <algorithm>
#include <utility>

// Lists: the list table's levels, the overrides that name them, the older \pn numbering, and the
// \listtext markers, which are shown only where the list itself is not understood.

namespace rtf {

namespace {

constexpr int MaxListLevels = 9;

quint8 kindOfNfc(int nfc)
{
    switch (nfc) {
    case 0: return ListStyle::Decimal;
    case 1: return ListStyle::UpperRoman;
    case 2: return ListStyle::LowerRoman;
    case 3: return ListStyle::UpperLetter;
    case 4: return ListStyle::LowerLetter;
    case 23: return ListStyle::Bullet;
    case 255: return ListStyle::None;
    default: return ListStyle::Decimal; // ordinals, Asian digits ...: their numbers as digits
    }
}

// The bullets Word offers from Wingdings, as the Unicode characters that look like them; any
// other character of the font as a plain bullet.
char16_t wingdingsBullet(quint8 byte)
{
    switch (byte) {
    case 0x6C: return 0x25CF; // black circle
    case 0x6E: return 0x25A0; // black square
    case 0x71: return 0x2751; // shadowed white square
    case 0x75: return 0x25C6; // black diamond
    case 0x76: return 0x2756; // black diamond minus white X
    case 0xA7: return 0x25AA; // small black square
    case 0xA8: return 0x25FB; // white medium square
    case 0xD8: return 0x27A2; // arrowhead
    case 0xFC: return 0x2713; // check mark
    default: return 0x2022;
    }
}

// A bullet's byte is one of the level's font, read before the level named it. Word's bullets are
// characters of the Symbol font, or of Wingdings: the ones Word offers there shown as the Unicode
// characters that look like them.
void symbolMarker(ListStyle &s, const FontInfo *font)
{
    const bool wingdings = font && font->codePage == PrivateSymbolCodePage;
    if (s.kind == ListStyle::Bullet && font && font->codePage == SymbolCodePage && s.prefix.size() == 1
        && s.prefix[0].unicode() < 0x100)
        s.prefix = QChar(symbolToUnicode(quint8(s.prefix[0].unicode())));
    if (s.kind == ListStyle::Bullet && wingdings && s.prefix.size() == 1 && s.prefix[0].unicode() < 0x100)
        s.prefix = QChar(char16_t(0xF000 + s.prefix[0].unicode()));
    for (QString *text : {&s.prefix, &s.suffix})
        for (QChar &c : *text)
            if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF)
                c = QChar(wingdings ? wingdingsBullet(quint8(c.unicode() - 0xF000))
                                    : symbolToUnicode(quint8(c.unicode() - 0xF000)));
}

// A level's marker as it can be written; a bullet is its text alone.
void fitLevelText(ListStyle &s)
{
    const bool places = s.kind != ListStyle::Bullet && s.kind != ListStyle::None;
    fitListMarker(s.prefix, s.suffix, places ? std::max<qsizetype>(s.numbers.size(), 1) : 0, places);
}

} // namespace

bool RtfReader::isListDestination(Destination d)
{
    switch (d) {
    case Destination::ListTable:
    case Destination::ListLevel:
    case Destination::LevelText:
    case Destination::ListText:
    case Destination::Pn:
    case Destination::PnText:
    case Destination::PnTextBefore:
        return true;
    default:
        return false;
    }
}

const ListStyle *RtfReader::internList(const ListStyle &s)
{
    return &*m_list.styles.insert(s).first;
}

// The paragraph's list from its \ls and \ilvl, whichever came last.
void RtfReader::resolveList(ParaStyle &p)
{
    p.list = nullptr;
    if (p.listNumber == 0)
        return;
    ListState &l = m_list;
    const auto o = l.overrides.constFind(p.listNumber);
    if (o == l.overrides.constEnd())
        return;
    const auto list = l.lists.constFind(*o);
    if (list == l.lists.constEnd())
        return;
    const int level = std::min<int>(p.listLevel, MaxListLevels - 1);
    l.usedOverrides.insert(p.listNumber);
    l.usedLists.insert(*o);
    ListStyle s = level < int(list->size()) ? (*list)[size_t(level)] : ListStyle();
    s.list = p.listNumber;
    s.level = level;
    p.list = internList(s);
}

void RtfReader::handleListWord(Kw id, int value)
{
    ListState &l = m_list;
    const Destination d = state().dest;
    switch (id) {
    case Kw::ListId:
        if (d == Destination::ListTable || d == Destination::ListLevel)
            l.listId = value;
        return;
    case Kw::ListOverride:
        if (d == Destination::ListTable) {
            l.overrideNumber = value;
        } else if (d == Destination::Body) {
            state().para.listNumber = value;
            resolveList(state().para);
        }
        return;
    case Kw::LevelNfc:
        if (d == Destination::ListLevel)
            l.level.kind = kindOfNfc(value);
        return;
    case Kw::LevelStart:
        if (d == Destination::ListLevel)
            l.level.start = std::clamp(value, 0, 1 << 20);
        return;
    case Kw::LevelNoRestart:
        if (d == Destination::ListLevel)
            l.level.restart = value == 0;
        return;
    default:
        break;
    }
    if (d != Destination::Pn)
        return;
    switch (id) {
    case Kw::PnLevel: l.pn.level = std::clamp(value, 1, MaxListLevels) - 1; break;
    case Kw::PnBody: l.pn.level = 0; break;
    case Kw::PnBullet: l.pn.kind = ListStyle::Bullet; break;
    case Kw::PnDecimal: l.pn.kind = ListStyle::Decimal; break;
    case Kw::PnLowerLetter: l.pn.kind = ListStyle::LowerLetter; break;
    case Kw::PnUpperLetter: l.pn.kind = ListStyle::UpperLetter; break;
    case Kw::PnLowerRoman: l.pn.kind = ListStyle::LowerRoman; break;
    case Kw::PnUpperRoman: l.pn.kind = ListStyle::UpperRoman; break;
    case Kw::PnStart: l.pn.start = std::clamp(value, 0, 1 << 20); break;
    case Kw::PnFont: l.pnFont = resolveFont(value); break;
    default: break;
    }
}

void RtfReader::openListGroup(Destination d)
{
    GroupState &st = state();
    ListState &l = m_list;
    switch (d) {
    case Destination::ListTable:
        // \list and \listoverride inside the tables; \listtable itself only outside them.
        if (st.dest == Destination::ListTable) {
            l.listId = 0;
            l.overrideNumber = 0;
            l.levels.clear();
        } else if (m_destinationWord == "list" || m_destinationWord == "listoverride") {
            // An entry of the tables outside them describes nothing: read as one, a group in it
            // would close an entry and give the last override read another list.
            skipGroup();
            return;
        }
        st.dest = d;
        return;
    case Destination::ListLevel:
        if (st.dest != Destination::ListTable) {
            skipGroup();
            return;
        }
        l.level = ListStyle();
        st.dest = d;
        return;
    case Destination::LevelText:
        if (st.dest != Destination::ListLevel) {
            skipGroup();
            return;
        }
        l.levelText.clear();
        st.dest = d;
        return;
    case Destination::ListText:
        if (st.dest != Destination::Body) {
            skipGroup();
            return;
        }
        l.fallbackStyle = currentStyle();
        l.fallbackGroup = m_stack.size() >= 2 ? m_stack.size() - 2 : 0;
        ++l.fallbacksBegun;
        st.dest = d;
        return;
    case Destination::Pn:
        if (st.dest != Destination::Body) {
            skipGroup();
            return;
        }
        l.pn = ListStyle();
        l.pn.kind = ListStyle::Decimal;
        l.pnFont = nullptr;
        l.pnTextFont = nullptr;
        st.dest = d;
        return;
    case Destination::PnText:
    case Destination::PnTextBefore:
        if (st.dest != Destination::Pn) {
            skipGroup();
            return;
        }
        l.pnText.clear();
        st.dest = d;
        return;
    default:
        return;
    }
}

// After the group of dest closed; state() is the enclosing group's.
void RtfReader::closeListGroup(Destination closing)
{
    ListState &l = m_list;
    const Destination outer = state().dest;
    switch (closing) {
    case Destination::LevelText: {
        // A length, then the marker, with \'00 ... \'08 where the levels' numbers go.
        const QString t = l.levelText.mid(1, l.levelText.isEmpty() ? 0 : l.levelText[0].unicode());
        qsizetype first = -1, last = -1;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i].unicode() < MaxListLevels) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        // A bullet of a symbol font stays its font's character until the level names its font.
        const QString &t2 = t;
        l.level.numbers.clear();
        l.level.numbered = first >= 0;
        if (first < 0) {
            l.level.prefix = t2;
            l.level.suffix.clear();
        } else {
            l.level.prefix = t2.first(first);
            l.level.suffix = t2.sliced(last + 1);
            // The level being read is the list's next one.
            const QString numbers = t2.sliced(first, last - first + 1);
            if (numbers != QString(QChar(char16_t(l.levels.size()))))
                l.level.numbers = numbers;
        }
        return;
    }
    case Destination::ListLevel: {
        symbolMarker(l.level, l.levelFont);
        fitLevelText(l.level);
        if (l.levels.size() < size_t(MaxListLevels))
            l.levels.push_back(l.level);
        return;
    }
    case Destination::ListTable:
        if (outer != Destination::ListTable)
            return;
        if (!l.levels.empty()) {
            if (!l.usedLists.contains(l.listId)) {
                l.lists.insert(l.listId, l.levels);
                ++l.entriesTaken;
            }
            l.levels.clear();
        } else if (l.overrideNumber != 0 && !l.usedOverrides.contains(l.overrideNumber)) {
            l.overrides.insert(l.overrideNumber, l.listId);
            ++l.entriesTaken;
        }
        return;
    case Destination::PnText:
    case Destination::PnTextBefore:
        // The characters 0 to 8 of a list level's text are the places of its levels' numbers:
        // the older numbering's text holds none, so that it is written as a level's text.
        l.pnText.removeIf([](QChar c) { return c.unicode() < MaxListLevels; });
        (closing == Destination::PnText ? l.pn.suffix : l.pn.prefix) = l.pnText;
        l.pnTextFont = resolveFont(state().fontNumber);
        return;
    case Destination::Pn: {
        if (outer != Destination::Body)
            return;
        ParaStyle &p = state().para;
        // Word writes the older numbering too, for older readers, of a paragraph in a list.
        if (p.list && p.list->list > 0)
            return;
        ListStyle s = l.pn;
        // The bullet is a byte of \pnf's font, or without one of the font its text was read in; a
        // double-byte code page may have taken it for half a character, and the Symbol font's
        // bullet is the one Word writes.
        const FontInfo *font = l.pnFont ? l.pnFont : l.pnTextFont;
        if (s.kind == ListStyle::Bullet && font && font->codePage == SymbolCodePage && s.prefix == u"\uFFFD")
            s.prefix = QStringLiteral("\u2022");
        symbolMarker(s, font);
        if (s.kind == ListStyle::Bullet && s.prefix.isEmpty())
            s.prefix = QStringLiteral("\u2022");
        fitLevelText(s);
        // Paragraphs numbered the old way in a row are one list, as Word counts them.
        s.list = -1 - s.level;
        p.list = internList(s);
        p.listLevel = quint8(s.level);
        return;
    }
    default:
        return;
    }
}

QString *RtfReader::listTextTarget(Destination d)
{
    switch (d) {
    case Destination::LevelText: return &m_list.levelText;
    case Destination::ListText: return &m_list.fallback;
    case Destination::PnText:
    case Destination::PnTextBefore: return &m_list.pnText;
    default: return nullptr;
    }
}

// A paragraph's \listtext comes before the words that put it in its list: only once its text
// or its end comes is it known whether the marker is the list's own (and dropped) or all there is.
// A hidden mark is no end of a shown paragraph: the marker before it is the paragraph's of the
// group the marker stood in, which a saved hidden mark's group, with its own \pard, is inside.
void RtfReader::settleListText(bool atHiddenMark)
{
    if (m_list.fallback.isEmpty())
        return;
    QString marker = std::exchange(m_list.fallback, QString());
    marker.remove(QChar::ObjectReplacementCharacter); // it marks pictures: no text of a marker
    const ParaStyle &para = atHiddenMark ? m_stack[std::min(m_list.fallbackGroup, m_stack.size() - 1)].para : state().para;
    if (para.list) {
        internTabs();
        m_list.item = para;
        return;
    }
    // Text of the document, shown even where the file hid it: hidden text is no text of the
    // document, and a marker is a paragraph's own.
    CharStyle style = m_list.fallbackStyle;
    style.hidden = false;
    // The marker is shown in the font before its group, its text read in the fonts inside it: a
    // code of a symbol font's bytes, which no font there made a character, is the one it stands
    // for where the marker is a symbol font's text, as that font's own text is read.
    if (style.font && style.font->codePage == SymbolCodePage)
        for (QChar &c : marker)
            if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF)
                c = QChar(symbolToUnicode(quint8(c.unicode() - 0xF000)));
    sink().text(marker, style);
    m_emitted += marker.size();
}

ParaStyle RtfReader::endingParagraph()
{
    std::optional<ParaStyle> item = std::exchange(m_list.item, std::nullopt);
    if (state().para.list || !item)
        return state().para;
    item->breakBefore = state().para.breakBefore;
    return *item;
}

} // namespace rtf
