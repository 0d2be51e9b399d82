#include "reader.h"

// Tables: rows and their cells.

namespace rtf {

void RtfReader::handleTableWord(Kw id, int value)
{
    Q_UNUSED(value);
    switch (id) {
    case Kw::Row:
    case Kw::NestRow:
        endParagraph();
        return;
    case Kw::Cell:
    case Kw::NestCell:
        flushText();
        if (state().dest == Destination::Body)
            ++m_table.pendingCells;
        return;
    default:
        return;
    }
}

} // namespace rtf
