#include "reader.h"

#include <algorithm>

// Tables: row definitions, and the rows' paragraphs gathered until the table is whole.

namespace rtf {

namespace {

constexpr int MaxCellsPerRow = 4096; // Word allows 63; more only costs memory

} // namespace

// Depths from the file are clamped, so that 0 uses the first entry and 40 the sixteenth. The
// reference holds only until a call for a greater depth, which may move the vector.
RowDef &TableRecorder::definition(int depth)
{
    depth = std::clamp(depth, 1, MaxDepth);
    if (int(m_defs.size()) < depth)
        m_defs.resize(size_t(depth));
    return m_defs[size_t(depth - 1)];
}

TableCell &TableRecorder::cellAt(int depth)
{
    if (int(m_open.size()) < depth)
        m_open.resize(size_t(depth));
    OpenRow &r = m_open[size_t(depth - 1)];
    if (!r.cellOpen) {
        // As many as the row defines, as far as Word goes.
        if (r.row.cells.empty())
            r.row.cells.reserve(std::min<size_t>(definition(depth).cells.size(), 64));
        r.row.cells.emplace_back();
        r.cellOpen = true;
        r.paraOpen = false;
    }
    return r.row.cells.back();
}

CellBlock &TableRecorder::paragraphAt(int depth)
{
    TableCell &cell = cellAt(depth);
    OpenRow &r = m_open[size_t(depth - 1)];
    if (!r.paraOpen) {
        cell.blocks.emplace_back();
        cell.blocks.back().lead = std::exchange(m_lead, QByteArray());
        r.paraOpen = true;
    }
    return cell.blocks.back();
}

void TableRecorder::closeDeeper(int depth, const ParaStyle &para, const CharStyle &style)
{
    // Each closeRow() takes one row off m_open and adds none, so this ends; depth 0 closes the
    // outermost row too.
    while (int(m_open.size()) > depth)
        closeRow(para, style);
}

void TableRecorder::text(QStringView text, const CharStyle &style)
{
    // The deeper paragraph's own format was never given, so it gets the default one rather than
    // that of the paragraph starting here.
    closeDeeper(m_depth, ParaStyle(), style);
    CellBlock &b = paragraphAt(m_depth);
    // Even an empty text leaves a run of this style at the end; picture() relies on that.
    if (b.runs.empty() || !(b.runs.back().second == style))
        b.runs.emplace_back(QString(), style);
    // U+FFFC marks the cell's pictures; the file's own is nothing.
    QString &run = b.runs.back().first;
    // With U+FFFC at index 2 of five characters, this appends 0 to 1, goes on from 3 and appends 3
    // to 4.
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype object = text.indexOf(QChar::ObjectReplacementCharacter, from);
        const qsizetype end = object < 0 ? text.size() : object;
        run.append(text.sliced(from, end - from));
        from = end + 1;
    }
}

void TableRecorder::picture(const Picture &picture, const CharStyle &style)
{
    text(QString(), style);
    CellBlock &b = paragraphAt(m_depth);
    // One marker for each picture, in the same order: fillCell() finds a picture by counting the
    // markers before it.
    b.runs.back().first.append(QChar::ObjectReplacementCharacter);
    b.pictures.push_back(picture);
}

void TableRecorder::noteMark(QStringView text, const CharStyle &style)
{
    if (text.isEmpty())
        return;
    // Runs hold plain pointers to anchors, so these stay in a deque, where adding at the end
    // leaves the earlier ones in place.
    m_anchors.push_back({text.toString(), {}, m_serial--});
    CharStyle marked = style;
    marked.anchor = &m_anchors.back();
    closeDeeper(m_depth, ParaStyle(), style);
    paragraphAt(m_depth).runs.emplace_back(text.toString(), marked);
}

// The last character given becomes a run of its own, whose anchor holds what stood after it.
// Before a paragraph's first character, what is kept waits for the paragraph: opening one here
// would make a cell of what stood after a row's last cell.
void TableRecorder::keptAfter(QByteArrayView rtf)
{
    if (int(m_open.size()) < m_depth || !m_open[size_t(m_depth - 1)].paraOpen) {
        m_lead.append(rtf);
        return;
    }
    CellBlock &b = paragraphAt(m_depth);
    while (!b.runs.empty() && b.runs.back().first.isEmpty())
        b.runs.pop_back();
    if (b.runs.empty()) {
        b.lead.append(rtf);
        return;
    }
    auto &[text, style] = b.runs.back();
    if (style.anchor && !style.anchor->noteMark.isEmpty() && text == style.anchor->noteMark) {
        // A note's mark, a run of its own already: its note joins it.
        m_anchors.push_back(*style.anchor);
        m_anchors.back().after.append(rtf);
        style.anchor = &m_anchors.back();
        return;
    }
    qsizetype last = text.size() - 1;
    if (last > 0 && text[last].isLowSurrogate() && text[last - 1].isHighSurrogate())
        --last;
    m_anchors.push_back({{}, (style.anchor ? style.anchor->after : QByteArray()) + rtf.toByteArray(),
                         style.anchor ? style.anchor->serial : m_serial--});
    CharStyle anchored = style;
    anchored.anchor = &m_anchors.back();
    QString tail = text.sliced(last);
    if (last == 0) {
        style = anchored;
        return;
    }
    text.truncate(last);
    b.runs.emplace_back(std::move(tail), anchored);
}

void TableRecorder::paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty)
{
    closeDeeper(m_depth, para, style);
    OpenRow *r = int(m_open.size()) >= m_depth ? &m_open[size_t(m_depth - 1)] : nullptr;
    // This must be tested before paragraphAt(), which would itself open the paragraph asked about.
    // An open paragraph implies an open cell, so both back() calls have an element.
    if (ifNotEmpty && (!r || !r->paraOpen || r->row.cells.back().blocks.back().runs.empty()))
        return;
    CellBlock &b = paragraphAt(m_depth);
    b.para = para;
    b.mark = style;
    m_open[size_t(m_depth - 1)].paraOpen = false;
}

void TableRecorder::endCell(int depth, const ParaStyle &para, const CharStyle &style)
{
    depth = std::clamp(depth, 1, MaxDepth);
    closeDeeper(depth, para, style);
    // A cell's last paragraph ends with the cell, not with \par, so there always is one: an
    // empty cell has it too, and so has a cell whose text ends with \par.
    CellBlock &b = paragraphAt(depth);
    b.para = para;
    b.mark = style;
    OpenRow &r = m_open[size_t(depth - 1)];
    r.paraOpen = false;
    r.cellOpen = false;
    // A row at the limit ends here and later cells start another row at this depth, so their text
    // is kept.
    if (r.row.cells.size() >= size_t(MaxCellsPerRow))
        closeRow(para, style);
}

void TableRecorder::endRow(int depth, const ParaStyle &para, const CharStyle &style)
{
    depth = std::clamp(depth, 1, MaxDepth);
    closeDeeper(depth, para, style);
    if (int(m_open.size()) < depth)
        cellAt(depth); // a row without cells still is one
    closeRow(para, style);
}

// Ends the deepest open row; a nested row goes into the current cell of the row around it.
void TableRecorder::closeRow(const ParaStyle &para, const CharStyle &style)
{
    const int depth = int(m_open.size());
    OpenRow &r = m_open.back();
    if (r.cellOpen && r.paraOpen) {
        // Text after the row's last \cell: kept as a cell of its own.
        CellBlock &b = r.row.cells.back().blocks.back();
        b.para = para;
        b.mark = style;
    }
    // The row is moved out before pop_back() destroys it; r must not be used after that.
    TableRow row = std::move(r.row);
    row.def = definition(depth);
    m_open.pop_back();
    if (depth == 1) {
        m_done.rows.push_back(std::move(row));
        return;
    }
    TableCell &outer = cellAt(depth - 1);
    OpenRow &o = m_open.back();
    if (o.paraOpen) {
        // The outer cell's paragraph before the nested table ends where the table starts.
        outer.blocks.back().para = para;
        // The style given belongs to the deeper content, so the level is set to the outer cell's:
        // 1 when a row at depth 2 ends.
        outer.blocks.back().para.nestLevel = quint8(depth - 1);
        outer.blocks.back().mark = style;
        o.paraOpen = false;
    }
    // Nested rows in succession share one table; a paragraph between them makes the next row start
    // a new one.
    if (outer.blocks.empty() || !outer.blocks.back().nested) {
        outer.blocks.emplace_back();
        outer.blocks.back().nested = std::make_unique<TableData>();
    }
    outer.blocks.back().nested->rows.push_back(std::move(row));
}

TableData TableRecorder::take(const ParaStyle &para, const CharStyle &style)
{
    closeDeeper(0, para, style);
    TableData t = std::move(m_done);
    // Makes busy() false again. The anchors are kept, since the runs handed out still point to
    // them.
    m_done.rows.clear();
    return t;
}

int RtfReader::tableDepth() const
{
    // The paragraph's nest level wins over rowDefined, which only tells depth 1 from no table.
    const int level = state().para.nestLevel;
    return level > 0 ? level : m_table.rowDefined ? 1 : 0;
}

Sink &RtfReader::tableSink()
{
    if (const int depth = tableDepth()) {
        m_table.recorder.setDepth(depth);
        return m_table.recorder;
    }
    flushTable();
    return *m_body;
}

void RtfReader::flushTable()
{
    if (!m_table.recorder.busy())
        return;
    internTabs();
    const TableData t = m_table.recorder.take(state().para, currentStyle());
    if (!t.rows.empty())
        m_body->table(t);
    if (const QByteArray lead = m_table.recorder.takeLead(); !lead.isEmpty())
        m_body->keptAfter(lead);
}

QRgb RtfReader::colorAt(int index, bool &set) const
{
    // Entry 0, an automatic entry and an index outside the table all count as no colour, so the
    // caller's flag is cleared.
    set = index > 0 && index < int(m_colors.size()) && !m_colors[size_t(index)].automatic;
    return set ? m_colors[size_t(index)].rgb : 0;
}

void RtfReader::handleTableWord(Kw id, int value)
{
    TableState &t = m_table;
    GroupState &st = state();
    // A \trowd inside \*\nesttableprops defines the nested row being read, else the outermost.
    const auto def = [&]() -> RowDef & { return t.recorder.definition(t.defDepth); };
    switch (id) {
    case Kw::Row:
    case Kw::NestRow: {
        flushText();
        if (st.dest != Destination::Body)
            return;
        const int depth = id == Kw::Row ? 1 : std::max(2, tableDepth());
        if (id == Kw::Row && !t.recorder.busy() && tableDepth() == 0) {
            // A row end outside any table ends the paragraph, as it did for readers without tables.
            endParagraph();
            return;
        }
        t.pendingCells = 0;
        internTabs();
        t.recorder.endRow(depth, endingParagraph(), currentStyle());
        ++m_emitted;
        if (depth == 1)
            t.rowDefined = false;
        return;
    }
    case Kw::Cell:
    case Kw::NestCell: {
        flushText();
        if (st.dest != Destination::Body)
            return;
        const int depth = tableDepth();
        settleListText();
        ++m_emitted; // content of its group, as text is
        if (depth == 0 && id == Kw::Cell) {
            ++t.pendingCells;
            return;
        }
        internTabs();
        t.recorder.endCell(id == Kw::Cell ? depth : std::max(2, depth), endingParagraph(), currentStyle());
        m_anchorField = nullptr;
        return;
    }
    default:
        break;
    }
    // A row is defined in the document's text, not in a field's instruction, a font table or
    // another destination's.
    if (st.dest != Destination::Body)
        return;
    // Border words describe a paragraph's border too; they are the row's only while a cell's
    // side is being described.
    switch (id) {
    case Kw::OtherBorder:
    case Kw::BorderNone:
    case Kw::BorderSingle:
    case Kw::BorderDouble:
    case Kw::BorderDotted:
    case Kw::BorderDashed:
    case Kw::BorderThick:
    case Kw::BorderWidth:
    case Kw::BorderColor:
        if (t.borderSide >= 0)
            ++t.defWords;
        break;
    default:
        ++t.defWords;
        break;
    }
    switch (id) {
    case Kw::RowDefaults:
        t.defDepth = st.nestProps ? std::max(2, int(st.para.nestLevel)) : 1;
        def() = RowDef();
        t.cell = CellDef();
        t.borderSide = -1;
        return;
    case Kw::CellX: {
        RowDef &d = def();
        t.cell.right = value;
        if (d.cells.size() < size_t(MaxCellsPerRow))
            d.cells.push_back(t.cell);
        t.cell = CellDef();
        t.borderSide = -1;
        if (t.defDepth == 1 && st.dest == Destination::Body)
            t.rowDefined = true;
        return;
    }
    case Kw::RowLeft: def().left = value; return;
    case Kw::RowGap: def().gap = std::max(0, value); return;
    case Kw::RowAlignLeft: def().align = RowDef::Left; return;
    case Kw::RowAlignCenter: def().align = RowDef::Center; return;
    case Kw::RowAlignRight: def().align = RowDef::Right; return;
    case Kw::RowHeader: def().header = value != 0; return;
    case Kw::CellMergeFirst: t.cell.hmerge = CellDef::First; return;
    case Kw::CellMerged: t.cell.hmerge = CellDef::Merged; return;
    case Kw::CellVMergeFirst: t.cell.vmerge = CellDef::First; return;
    case Kw::CellVMerged: t.cell.vmerge = CellDef::Merged; return;
    case Kw::CellAlignTop: t.cell.valign = 0; return;
    case Kw::CellAlignMiddle: t.cell.valign = 1; return;
    case Kw::CellAlignBottom: t.cell.valign = 2; return;
    case Kw::CellShading:
        t.cell.background = colorAt(value, t.cell.hasBackground);
        return;
    case Kw::CellBorderTop:
    case Kw::CellBorderLeft:
    case Kw::CellBorderBottom:
    case Kw::CellBorderRight:
        t.borderSide = int(id) - int(Kw::CellBorderTop);
        t.cell.borders[t.borderSide] = CellBorder();
        return;
    case Kw::OtherBorder:
        t.borderSide = -1;
        return;
    default:
        break;
    }
    if (t.borderSide < 0)
        return;
    CellBorder &b = t.cell.borders[t.borderSide];
    switch (id) {
    case Kw::BorderNone: b.style = 0; break;
    case Kw::BorderSingle: b.style = 1; break;
    case Kw::BorderDouble: b.style = 2; break;
    case Kw::BorderDotted: b.style = 3; break;
    case Kw::BorderDashed: b.style = 4; break;
    case Kw::BorderThick: b.style = 5; break;
    case Kw::BorderWidth: b.width = std::clamp(value, 0, 255); break;
    case Kw::BorderColor: b.color = colorAt(value, b.hasColor); break;
    default: break;
    }
}

} // namespace rtf
