#include "builder.h"

#include "document.h"

#include <QTextDocument>
#include <QTextTable>
#include <QVarLengthArray>

#include <algorithm>
#include <set>

// Tables: the rows the reader gathered become a QTextTable whose grid holds every row's cell
// edges, with the cells spanning the columns between their edges.

namespace rtf {

namespace {

constexpr double TwipsToPx = 1.0 / 15.0;
constexpr int MaxEdge = 1 << 22; // twips; about 74 m
constexpr int MissingCellWidth = 1440;

// The right edge of a cell the row does not define, after one whose edge is last. It stays within
// the edges a file can give, as a defined one does: only the twip each cell grows by at least goes
// past them, and that comes back the same when the saved edges are read again.
int missingEdge(int last)
{
    return std::min(last + MissingCellWidth, MaxEdge);
}

// The file's cells that make one cell of the grid: nearly always one, held in place.
using Parts = QVarLengthArray<const TableCell *, 2>;

// A cell as the grid sees it: horizontally merged cells are one, with all their paragraphs.
struct Logical
{
    int left;
    int right;
    const CellDef *def;
    Parts parts;
};

std::vector<Logical> logicalCells(const TableRow &row)
{
    static const CellDef plain;
    std::vector<Logical> out;
    const size_t n = std::max(row.cells.size(), row.def.cells.size());
    int last = std::clamp(row.def.left, -MaxEdge, MaxEdge);
    for (size_t i = 0; i < n; ++i) {
        const CellDef *d = i < row.def.cells.size() ? &row.def.cells[i] : &plain;
        int right = i < row.def.cells.size() ? std::clamp(d->right, -MaxEdge, MaxEdge) : missingEdge(last);
        // Edges that do not grow still make a cell of its own.
        right = std::max(right, last + 1);
        const TableCell *content = i < row.cells.size() ? &row.cells[i] : nullptr;
        if (d->hmerge == CellDef::Merged && !out.empty()) {
            out.back().right = right;
            out.back().parts.push_back(content);
        } else {
            out.push_back({last, right, d, {content}});
        }
        last = right;
    }
    return out;
}

// The right edges of logicalCells(row), in order (they grow).
void logicalEdges(const TableRow &row, std::vector<int> &edges)
{
    edges.clear();
    const size_t n = std::max(row.cells.size(), row.def.cells.size());
    int last = std::clamp(row.def.left, -MaxEdge, MaxEdge);
    for (size_t i = 0; i < n; ++i) {
        const bool defined = i < row.def.cells.size();
        const int right = std::max(defined ? std::clamp(row.def.cells[i].right, -MaxEdge, MaxEdge) : missingEdge(last),
                                   last + 1);
        if (defined && row.def.cells[i].hmerge == CellDef::Merged && !edges.empty())
            edges.back() = right;
        else
            edges.push_back(right);
        last = right;
    }
}

QTextFrameFormat::BorderStyle borderStyle(quint8 style)
{
    switch (style) {
    case 2: return QTextFrameFormat::BorderStyle_Double;
    case 3: return QTextFrameFormat::BorderStyle_Dotted;
    case 4: return QTextFrameFormat::BorderStyle_Dashed;
    default: return QTextFrameFormat::BorderStyle_Solid;
    }
}

QTextTableCellFormat cellFormat(const CellDef &d)
{
    QTextTableCellFormat f;
    if (d.hasBackground)
        f.setBackground(QColor::fromRgb(d.background));
    if (d.valign == 1)
        f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    else if (d.valign == 2)
        f.setVerticalAlignment(QTextCharFormat::AlignBottom);
    for (int side = 0; side < 4; ++side) {
        const CellBorder &b = d.borders[side];
        if (b.style == 0)
            continue;
        // Word draws a border of no stated width as a hairline.
        const double width = b.width > 0 ? b.width * TwipsToPx : 1.0;
        const auto &widths = CellBorderWidthProperty;
        const auto &styles = CellBorderStyleProperty;
        const auto &brushes = CellBorderBrushProperty;
        f.setProperty(widths[side], width);
        f.setProperty(styles[side], int(borderStyle(b.style)));
        if (b.hasColor)
            f.setProperty(brushes[side], QBrush(QColor::fromRgb(b.color)));
    }
    return f;
}

// QTextCursor::insertText() would turn these into blocks or frame markers of its own, and a
// U+FFFC marks a picture.
bool specialInCell(char16_t u)
{
    return u == '\n' || u == '\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == QChar::ObjectReplacementCharacter;
}

bool plainCellText(const QString &s)
{
    return std::none_of(s.begin(), s.end(), [](QChar c) { return specialInCell(c.unicode()); });
}

QString cellText(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x2029)
            c = QChar(0x2028);
        else if (u == 0xFDD0 || u == 0xFDD1)
            c = QChar(0xFFFD);
    }
    return out;
}

// Whether two cells' own formats are the same: all but their edges and merging.
bool looksAlike(const CellDef &a, const CellDef &b)
{
    return a.valign == b.valign && a.hasBackground == b.hasBackground && (!a.hasBackground || a.background == b.background)
        && std::equal(std::begin(a.borders), std::end(a.borders), std::begin(b.borders));
}

// The mark of the block after a table is the table's end marker; what it has of its own stays.
void setMarkAfterTable(QTextCursor &cursor, const QTextCharFormat &mark)
{
    QTextCharFormat f = cursor.blockCharFormat();
    f.merge(mark);
    cursor.setBlockCharFormat(f);
}

void markTableBlock(QTextCursor &cursor)
{
    QTextBlockFormat f = cursor.blockFormat();
    f.setProperty(TableBlockProperty, true);
    cursor.setBlockFormat(f);
}

} // namespace

void DocumentBuilder::table(const TableData &t)
{
    if (t.rows.empty())
        return;
    // A table's paragraphs take no break (none is written in a table), nor does the paragraph
    // it ends.
    m_waitingBreak = 0;
    if (!m_blockPending && !m_blockEmpty)
        paragraph(m_blockPara, m_runStyle);
    flushRun();
    runBatch();
    // Qt keeps a block in front of a table; when no paragraph of the file is there, the one it
    // keeps is marked so that writing leaves it out.
    if (!m_blockPending)
        markTableBlock(m_cursor);
    insertTable(m_cursor, t, 0);
    m_framesMoved = true;
    m_cursor.setBlockFormat(QTextBlockFormat());
    setMarkAfterTable(m_cursor, formatOf(m_markStyle));
    m_markSet = true;
    m_blockPending = false;
    m_blockEmpty = true;
    m_blockPara = ParaStyle();
    m_blockFormat = QTextBlockFormat();
    m_pendingBlockFormat = -1;
}

// Leaves cursor in the block after the table.
void DocumentBuilder::insertTable(QTextCursor &cursor, const TableData &t, int depth)
{
    // A grid of every row's edges can hold far more cells than the rows do (rows whose edges
    // all differ); rows are taken into one table only while it holds at most a few times the
    // cells they have, and the rest go into the tables that follow it.
    size_t from = 0;
    std::set<int> edges;
    size_t cells = 0;
    std::vector<int> rowEdges;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        logicalEdges(t.rows[r], rowEdges);
        const size_t added = size_t(std::count_if(rowEdges.begin(), rowEdges.end(), [&](int e) { return !edges.count(e); }));
        const size_t rows = r - from + 1;
        if (r > from && rows * (edges.size() + added) > 8 * (cells + rowEdges.size()) + 64) {
            insertTablePart(cursor, t, from, r, depth);
            from = r;
            edges.clear();
            cells = 0;
        }
        edges.insert(rowEdges.begin(), rowEdges.end());
        cells += rowEdges.size();
    }
    insertTablePart(cursor, t, from, t.rows.size(), depth);
}

void DocumentBuilder::insertTablePart(QTextCursor &cursor, const TableData &t, size_t from, size_t to, int depth)
{
    struct Placed
    {
        int row, column, rows, columns;
        const CellDef *def;
        Parts parts;
    };
    std::vector<std::vector<Logical>> rows;
    std::set<int> edgeSet;
    int left = MaxEdge;
    for (size_t r = from; r < to; ++r) {
        rows.push_back(logicalCells(t.rows[r]));
        for (const Logical &l : rows.back())
            edgeSet.insert(l.right);
        if (!rows.back().empty())
            left = std::min(left, rows.back().front().left);
    }
    const std::vector<int> edges(edgeSet.begin(), edgeSet.end());
    const int columns = std::max<int>(1, int(edges.size()));
    if (edges.empty())
        left = t.rows[from].def.left;
    const auto column = [&edges](int x) {
        return int(std::lower_bound(edges.begin(), edges.end(), x) - edges.begin());
    };

    std::vector<Placed> placed;
    // For each column, the cell of the row above that starts there, when it can take a
    // vertically merged cell below it.
    std::vector<int> above(size_t(columns), -1);
    std::vector<int> here(size_t(columns), -1);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::fill(here.begin(), here.end(), -1);
        for (Logical &l : rows[r]) {
            const int first = l.left < edges.front() ? 0 : column(l.left) + 1;
            const int last = column(l.right);
            const int span = std::max(1, last - first + 1);
            if (first >= columns)
                continue;
            const int owner = above[size_t(first)];
            if (l.def->vmerge == CellDef::Merged && owner >= 0 && placed[size_t(owner)].columns == span
                && placed[size_t(owner)].row + placed[size_t(owner)].rows == int(r)) {
                Placed &o = placed[size_t(owner)];
                ++o.rows;
                o.parts.append(l.parts.constData(), l.parts.size());
                here[size_t(first)] = owner;
                continue;
            }
            placed.push_back({int(r), first, 1, std::min(span, columns - first), l.def, std::move(l.parts)});
            if (l.def->vmerge != CellDef::NoMerge)
                here[size_t(first)] = int(placed.size() - 1);
        }
        std::swap(above, here);
    }

    const RowDef &def = t.rows[from].def;
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(def.gap * TwipsToPx);
    tf.setMargin(0);
    // Word's tables mostly start left of the text, by the gap: Qt's margin cannot, so the file's
    // own edge is kept beside it: the leftmost row's, where the grid and its widths start.
    if (left > 0)
        tf.setLeftMargin(left * TwipsToPx);
    tf.setProperty(RowLeftProperty, left);
    if (def.align == RowDef::Center)
        tf.setAlignment(Qt::AlignHCenter);
    else if (def.align == RowDef::Right)
        tf.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    QList<QTextLength> widths;
    int previous = left;
    for (int e : edges) {
        widths.append(QTextLength(QTextLength::FixedLength, (e - previous) * TwipsToPx));
        previous = e;
    }
    if (!widths.isEmpty())
        tf.setColumnWidthConstraints(widths);
    int headers = 0;
    while (from + size_t(headers) < to && t.rows[from + size_t(headers)].def.header)
        ++headers;
    tf.setHeaderRowCount(headers);

    QTextTable *table = cursor.insertTable(int(rows.size()), columns, tf);
    // Merged while the cells are empty; a cell's format keeps the spans a merge gave it.
    for (const Placed &p : placed)
        if (p.rows > 1 || p.columns > 1)
            table->mergeCells(p.row, p.column, p.rows, p.columns);
    // A cell's marker holds the cell's format, and is also its first paragraph's mark: both are
    // set in one edit. Neighbouring cells mostly look alike, and share one format object,
    // which Qt then finds at once.
    QTextCharFormat marker;
    const Placed *markerOf = nullptr;
    const CharStyle *markerMark = nullptr;
    std::vector<const CellBlock *> blocks;
    for (const Placed &p : placed) {
        blocks.clear();
        for (const TableCell *part : p.parts) {
            if (!part)
                continue;
            // A merged cell's paragraphs follow the first cell's, unless it has only its mark.
            if (!blocks.empty() && part->blocks.size() == 1 && !part->blocks[0].nested && part->blocks[0].runs.empty())
                continue;
            for (const CellBlock &b : part->blocks)
                blocks.push_back(&b);
        }
        const CharStyle *mark = !blocks.empty() && !blocks.front()->nested ? &blocks.front()->mark : nullptr;
        if (!markerOf || !looksAlike(*p.def, *markerOf->def) || bool(mark) != bool(markerMark)
            || (mark && !(*mark == *markerMark))) {
            marker = mark ? formatOf(*mark) : QTextCharFormat();
            marker.merge(cellFormat(*p.def));
            markerOf = &p;
            markerMark = mark;
        }
        QTextTableCell cell = table->cellAt(p.row, p.column);
        // Only its object type: what every new cell has.
        if (marker.propertyCount() > 1)
            cell.setFormat(marker);
        QTextCursor c = cell.firstCursorPosition();
        fillCell(c, blocks, depth);
    }
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextCharacter);
}

const QTextBlockFormat &DocumentBuilder::cellBlockFormat(const ParaStyle &para)
{
    if (!m_cellParaSet || !(para == m_cellPara)) {
        m_cellPara = para;
        m_cellParaFormat = blockFormat(para);
        m_cellParaSet = true;
    }
    return m_cellParaFormat;
}

void DocumentBuilder::insertRun(QTextCursor &c, const QString &text, const CharStyle &style)
{
    Format &f = m_formats[size_t(cachedFormat(style))];
    c.insertText(text, f.format);
    // As in a batch: from now on the document's own copy of the format, which Qt finds at once.
    // The block's last fragment is that copy only where the run became the block's last one; a
    // format used by batches before is not marked shared here, so this is looked at for it too.
    if (!f.shared) {
        QTextBlock::iterator last = c.block().end();
        --last;
        const QTextCharFormat inserted = last.fragment().charFormat();
        if (inserted == f.format) {
            f.format = inserted;
            f.shared = true;
        }
    }
}

// The cursor is at the start of the cell's first block, whose mark the cell's format holds.
void DocumentBuilder::fillCell(QTextCursor &c, const std::vector<const CellBlock *> &blocks, int depth)
{
    static const QTextBlockFormat fresh; // a cell's blocks', and the one after a table
    bool ownBlock = true; // the cursor's block is the cell's first or the one after a nested table
    bool first = true;
    for (const CellBlock *b : blocks) {
        if (b->nested) {
            if (ownBlock)
                markTableBlock(c);
            first = false;
            insertTable(c, *b->nested, depth + 1);
            ownBlock = true;
            continue;
        }
        // What is kept before the paragraph's first character rides on its format.
        const QTextBlockFormat *bf = &cellBlockFormat(b->para);
        QTextBlockFormat led;
        if (!b->lead.isEmpty()) {
            led = *bf;
            led.setProperty(KeptLeadProperty, b->lead);
            bf = &led;
        }
        if (ownBlock) {
            // Most cells' paragraphs have the format a new block has; setting it costs Qt a search.
            if (*bf != fresh)
                c.setBlockFormat(*bf);
            if (!first)
                setMarkAfterTable(c, formatOf(b->mark));
        } else {
            c.insertBlock(*bf, formatOf(b->mark));
        }
        if (b->para.list)
            addToList(size_t(listInstance(*b->para.list)), *b->para.list, c);
        size_t picture = 0;
        for (const auto &[text, style] : b->runs) {
            if (plainCellText(text)) {
                insertRun(c, text, style);
                continue;
            }
            for (qsizetype from = 0; from < text.size();) {
                const qsizetype object = text.indexOf(QChar::ObjectReplacementCharacter, from);
                const qsizetype end = object < 0 ? text.size() : object;
                if (end > from)
                    insertRun(c, cellText(QStringView(text).sliced(from, end - from)), style);
                if (object >= 0 && picture < b->pictures.size())
                    c.insertImage(pictureFormat(b->pictures[picture++], style));
                from = end + 1;
            }
        }
        ownBlock = false;
        first = false;
    }
}

} // namespace rtf
