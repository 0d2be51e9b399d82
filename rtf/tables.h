#pragma once

#include "sink.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace rtf {

/// Gathers the paragraphs of table rows, in reading order, until a whole table can go to the
/// document: a row's cells come before the definition that says how wide they are (always so
/// for nested rows), and a table's grid is known only when its last row is.
///
/// Paragraphs come with their table depth (1 for a row of the outermost table). Content at a
/// depth whose row is not open opens one, and content at a shallower depth ends the deeper rows
/// first, so that a damaged table keeps all its text in reading order.
class TableRecorder final : public Sink
{
public:
    /// The deepest nesting kept as tables; deeper rows are kept in the row at this depth.
    static constexpr int MaxDepth = 16;

    /// The depth the next text() and paragraph() calls are at.
    void setDepth(int depth) { m_depth = std::clamp(depth, 1, MaxDepth); }

    void text(QStringView text, const CharStyle &style) override;
    void paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty = false) override;
    void table(const TableData &) override {}
    void finish(const ParaStyle &) override {}
    void picture(const Picture &picture, const CharStyle &style) override;
    void noteMark(QStringView text, const CharStyle &style) override;
    void keptAfter(QByteArrayView rtf) override;

    /// \cell or \nestcell: ends the current cell at depth, whose last paragraph takes para.
    void endCell(int depth, const ParaStyle &para, const CharStyle &style);
    /// \row or \nestrow: ends the row at depth, which takes definition(depth).
    void endRow(int depth, const ParaStyle &para, const CharStyle &style);

    /// The row definition last read for depth (\trowd ... \cellx); rows that end take it.
    RowDef &definition(int depth);

    /// Whether anything is gathered.
    bool busy() const { return !m_open.empty() || !m_done.rows.empty(); }
    /// Ends every open row and hands out the table gathered, leaving the recorder empty.
    TableData take(const ParaStyle &para, const CharStyle &style);
    /// Kept RTF that no paragraph of the table came after (it stood after the last cell): the
    /// paragraph after the table leads with it.
    QByteArray takeLead() { return std::exchange(m_lead, QByteArray()); }

private:
    struct OpenRow
    {
        TableRow row;
        bool cellOpen = false;
        bool paraOpen = false;
    };
    void closeDeeper(int depth, const ParaStyle &para, const CharStyle &style);
    TableCell &cellAt(int depth);
    CellBlock &paragraphAt(int depth);
    void closeRow(const ParaStyle &para, const CharStyle &style);

    std::deque<KeptAnchor> m_anchors; ///< what runs' anchor point to; kept for the reader's life
    int m_serial = -1;                ///< anchors count down, apart from the document builder's
    std::vector<OpenRow> m_open; ///< by depth - 1
    std::vector<RowDef> m_defs;  ///< by depth - 1
    TableData m_done;            ///< rows of the outermost table that have ended
    QByteArray m_lead;           ///< kept before the next paragraph of a cell, which has none yet
    int m_depth = 1;
};

} // namespace rtf
