#include "reader.h"

#include <QTextCharFormat>

#include <algorithm>

// Character and paragraph formatting: words that only change the group's state.

namespace rtf {

namespace {

constexpr int MaxTabs = 64;    // Word keeps at most 64 tab stops per paragraph

} // namespace

// A group's tab stops are gathered in one list of the reader's own and interned only when the
// state is copied or given away: a tab stop per group, as in "{\\tx100}{\\tx200}", then costs
// nothing that outlives its group.
void RtfReader::addTab(int position, bool bar)
{
    TabStop stop = std::exchange(m_tabWords, TabStop());
    stop.position = position;
    if (bar)
        stop.kind = TabStop::Bar;
    ParaStyle &p = state().para;
    if (p.tabs.get() != &m_draftTabs) {
        m_draftBase = p.tabs;
        if (p.tabs)
            m_draftTabs = *p.tabs;
        else
            m_draftTabs.clear();
        // Owned by the reader: the style holds it without a count.
        p.tabs = std::shared_ptr<const std::vector<TabStop>>(std::shared_ptr<const void>(), &m_draftTabs);
    }
    if (int(m_draftTabs.size()) >= MaxTabs)
        return;
    const auto at = std::lower_bound(m_draftTabs.begin(), m_draftTabs.end(), stop);
    if (at != m_draftTabs.end() && at->position == position && (at->kind == TabStop::Bar) == bar)
        return;
    m_draftTabs.insert(at, stop);
}

void RtfReader::internTabs()
{
    ParaStyle &p = state().para;
    if (p.tabs.get() != &m_draftTabs)
        return;
    if (auto found = m_tabLists.find(m_draftTabs)) {
        p.tabs = std::move(found);
    } else if (m_internedTabStops + m_draftTabs.size() <= MaxInternedTabStops) {
        // Beyond the budget the paragraph keeps the stops it had before: no real document has
        // that many different tab lists, and each costs Qt a format of its own as well.
        m_internedTabStops += m_draftTabs.size();
        p.tabs = m_tabLists.intern(std::vector<TabStop>(m_draftTabs));
    } else {
        p.tabs = m_draftBase;
    }
    m_draftBase.reset();
}

void RtfReader::handleCharWord(Kw id, int value)
{
    GroupState &st = state();
    CharStyle &c = st.chr;
    const bool on = value != 0;
    switch (id) {
    case Kw::Plain:
        c = CharStyle();
        st.fontNumber = NoFont;
        updateLeadBytes();
        break;
    case Kw::FontSize:
        c.size = std::clamp(value, 0, 3276);
        break;
    case Kw::Bold: c.bold = on; break;
    case Kw::Italic: c.italic = on; break;
    case Kw::Strike: c.strike = on; c.doubleStrike = false; break;
    case Kw::StrikeDouble: c.strike = on; c.doubleStrike = on; break;
    case Kw::Hidden: c.hidden = on; break;
    case Kw::Underline: c.underline = on ? QTextCharFormat::SingleUnderline : 0; c.underlineKind = 0; break;
    case Kw::UnderlineDouble:
    case Kw::UnderlineWord:
        // Drawn single; the file's own word is kept to be written back.
        c.underline = on ? QTextCharFormat::SingleUnderline : 0;
        c.underlineKind = on ? underlineKindOf(id == Kw::UnderlineDouble ? "uldb" : "ulw") : 0;
        break;
    case Kw::UnderlineDotted: c.underline = on ? QTextCharFormat::DotLine : 0; c.underlineKind = 0; break;
    case Kw::UnderlineDash: c.underline = on ? QTextCharFormat::DashUnderline : 0; c.underlineKind = 0; break;
    case Kw::UnderlineWave: c.underline = on ? QTextCharFormat::WaveUnderline : 0; c.underlineKind = 0; break;
    case Kw::UnderlineNone: c.underline = 0; c.underlineKind = 0; break;
    case Kw::ForeColor:
    case Kw::BackColor: {
        // A text colour of entry 0 is automatic only when the table leaves that entry empty, as
        // it nearly always does; a highlight of 0 is none, whatever the entry.
        const bool set = (value > 0 || (value == 0 && id == Kw::ForeColor)) && value < int(m_colors.size())
            && !m_colors[size_t(value)].automatic;
        const QRgb rgb = set ? m_colors[size_t(value)].rgb : 0;
        if (id == Kw::ForeColor) {
            c.hasForeground = set;
            c.foreground = rgb;
        } else {
            c.hasBackground = set;
            c.background = rgb;
        }
        break;
    }
    case Kw::Super: c.valign = QTextCharFormat::AlignSuperScript; break;
    case Kw::Sub: c.valign = QTextCharFormat::AlignSubScript; break;
    case Kw::NoSuperSub: c.valign = QTextCharFormat::AlignNormal; break;
    case Kw::Up:
        c.valign = value > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal;
        break;
    case Kw::Down:
        c.valign = value > 0 ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal;
        break;
    default:
        break;
    }
}

void RtfReader::handleParaWord(Kw id, int value)
{
    ParaStyle &p = state().para;
    switch (id) {
    case Kw::Pard:
        p = ParaStyle();
        // The body starts at a paragraph of its own, not at one a table of the file's holds.
        if (state().dest == Destination::Body)
            m_bodyStarted = true;
        m_borderForParagraph = false;
        m_tabWords = TabStop();
        break;
    case Kw::PageBreakBefore: p.pageBreakBefore = value != 0; break;
    case Kw::TabCenter: m_tabWords.kind = TabStop::Center; break;
    case Kw::TabRight: m_tabWords.kind = TabStop::Right; break;
    case Kw::TabDecimal: m_tabWords.kind = TabStop::Decimal; break;
    case Kw::LeaderDot: m_tabWords.leader = TabStop::Dot; break;
    case Kw::LeaderHyphen: m_tabWords.leader = TabStop::Hyphen; break;
    case Kw::LeaderUnderline: m_tabWords.leader = TabStop::Underline; break;
    case Kw::LeaderThick: m_tabWords.leader = TabStop::Thick; break;
    case Kw::LeaderEqual: m_tabWords.leader = TabStop::Equal; break;
    case Kw::LeaderMiddleDot: m_tabWords.leader = TabStop::MiddleDot; break;
    case Kw::BarTab: addTab(value, true); break;
    case Kw::AlignLeft: p.align = ParaStyle::Left; break;
    case Kw::AlignCenter: p.align = ParaStyle::Center; break;
    case Kw::AlignRight: p.align = ParaStyle::Right; break;
    case Kw::AlignJustify: p.align = ParaStyle::Justify; break;
    case Kw::LeftIndent: p.leftIndent = value; break;
    case Kw::RightIndent: p.rightIndent = value; break;
    case Kw::FirstIndent: p.firstIndent = value; break;
    case Kw::SpaceBefore: p.spaceBefore = value; break;
    case Kw::SpaceAfter: p.spaceAfter = value; break;
    case Kw::LineSpacing: p.lineSpacing = value; break;
    case Kw::LineMultiple: p.lineMultiple = value != 0; break;
    case Kw::TabStop: addTab(value, false); break;
    case Kw::InTable: p.nestLevel = std::max<quint8>(p.nestLevel, 1); break;
    case Kw::ListLevelNumber:
        p.listLevel = quint8(std::clamp(value, 0, 8));
        if (p.listNumber)
            resolveList(p);
        break;
    case Kw::NestLevel: p.nestLevel = quint8(std::clamp(value, 0, TableRecorder::MaxDepth)); break;
    default: break;
    }
}
} // namespace rtf
