#include "platform/trichedit_layout.h"
#include "platform/trichedit.h"
#include "platform/trichedit_accessible.h"
#include "platform/trichedit_pieces.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTextCursor>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace {

using richedit::BreakScanner;
using richedit::fitLine;
using richedit::fx;
using richedit::PiecedParagraph;

// A background slice is kept well under a frame, so that typing never waits for it.
constexpr qint64 sliceNs = 4'000'000;
// How long the background waits after an edit, for the edit's repaint to come first.
constexpr int editPauseMs = 16;
// Laid out above a paragraph that is asked for, so that what is around the caret does not move
// when the rest is laid out.
constexpr double contextAbove = 1500;
// The largest coordinate of Qt's 26.6 fixed point.
constexpr double QFIXED_MAX_REAL = INT_MAX / 256;

bool ownFormat(const QTextFormat &f)
{
    if (f.isCharFormat() && f.objectType() != QTextFormat::NoObject && f.objectType() != QTextFormat::ImageObject
        && f.objectType() != QTextFormat::TableCellObject)
        return false;
    if (f.isBlockFormat()
        && (f.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) || f.hasProperty(QTextFormat::BlockMarker)))
        return false;
    if (f.isFrameFormat() && f.toFrameFormat().position() != QTextFrameFormat::InFlow)
        return false;
    return true;
}

bool ownFrames(const QTextDocument &doc)
{
    const QList<QTextFrame *> frames = doc.rootFrame()->childFrames();
    return std::all_of(frames.begin(), frames.end(), [](const QTextFrame *f) {
        return qobject_cast<const QTextTable *>(f) && f->frameFormat().position() == QTextFrameFormat::InFlow;
    });
}

// The copy of a frame takes the pictures from the editor's document.
class FrameDocument : public QTextDocument
{
public:
    explicit FrameDocument(QTextDocument *source) : m_source(source) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        return m_source ? m_source->resource(type, name) : QVariant();
    }

private:
    QPointer<QTextDocument> m_source;
};

// Lays out line by line what another layout of the same text has: the same widths in the same
// wrap modes give the same lines.
void copyLines(QTextLayout *to, const QTextLayout *from, QTextOption::WrapMode documentMode)
{
    QTextOption option = from->textOption();
    // A line too long for its width leaves Qt's layout breaking the block's later lines at word
    // boundaries only.
    if (option.wrapMode() == QTextOption::WordWrap && documentMode == QTextOption::WrapAtWordBoundaryOrAnywhere)
        option.setWrapMode(documentMode);
    to->setTextOption(option);
    to->beginLayout();
    for (int i = 0; i < from->lineCount(); ++i) {
        const QTextLine want = from->lineAt(i);
        QTextLine line = to->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(want.width());
        if (line.textLength() != want.textLength()) {
            const QTextOption::WrapMode mode = option.wrapMode();
            for (const auto other : {QTextOption::WrapAnywhere, QTextOption::WordWrap}) {
                option.setWrapMode(other);
                to->setTextOption(option);
                line.setLineWidth(want.width());
                if (line.textLength() == want.textLength())
                    break;
            }
            option.setWrapMode(mode == QTextOption::WrapAtWordBoundaryOrAnywhere ? QTextOption::WordWrap : mode);
            to->setTextOption(option);
        }
        line.setPosition(want.position());
    }
    to->endLayout();
    to->setPosition(from->position());
}

} // namespace

// A big table is laid out in bands of rows, each by Qt's layout in a document of its own that
// holds the band's rows with two rows above and two below them (which give its edge rows their
// borders, and the edges between two bands their selected cells), so that an edit in a cell lays out the rows of its band only. Bands end only between
// rows no cell spans, where a cell of the next row stands at the row's top: that cell's first
// paragraph, laid out in both bands, tells where the next band starts. Only tables whose columns
// have fixed widths, which no cell's content widens, are laid out so: the widths of the others
// depend on all their rows.
struct LazyTextLayout::Band
{
    int first = 0, end = 0; // the rows it shows
    int mark = 0;           // the column of the cell in row first that tells where it starts
    std::unique_ptr<QTextDocument> doc;
    QTextTable *table = nullptr; // its copy of the rows
    int firstInCopy = 0;         // the copy's row holding row first
    double start = 0, extent = 0; // where the band starts in the copy, and its height
    double offset = 0;            // start less the space above the table in the copy
    int blocks = 0;               // paragraphs in its rows

    // The same rows, to be laid out again.
    Band again() const
    {
        Band b;
        b.first = first;
        b.end = end;
        b.mark = mark;
        b.offset = offset;
        return b;
    }
    // Where the band's rows start in the document and in the copy.
    int originalStart(const QTextTable *original) const { return original->cellAt(first, 0).firstPosition() - 1; }
    int copyStart() const { return table->cellAt(firstInCopy, 0).firstPosition() - 1; }
    // Where they end: at the mark of the first cell after them, which the next row starts
    // with (the cell at the end of the band's last row may start in a row above it).
    int originalEnd(const QTextTable *original) const
    {
        return end < original->rows() ? original->cellAt(end, 0).firstPosition() - 1 : original->lastPosition();
    }
    int copyEnd() const
    {
        const int next = firstInCopy + end - first;
        return next < table->rows() ? table->cellAt(next, 0).firstPosition() - 1 : table->lastPosition();
    }
};

struct LazyTextLayout::Copy
{
    QPointer<QTextFrame> frame;
    std::unique_ptr<QTextDocument> doc; // dropped when many others were used since
    QTextFrame *copy = nullptr;
    double height = 0, width = 0, left = 0, right = 0;
    double above = 0, wanted = 0; // the copy's space above the table, and what was asked for
    quint64 used = 0;
    bool counted = false; // its width is among the frames' widths
    // A table laid out in bands, whose doc stays empty. A band is laid out when it is needed
    // (painted, hit, asked for) or in the background; until then its extent is estimated.
    std::vector<Band> bands;
    int pending = 0;      // bands not laid out yet
    size_t nextBand = 0;  // none before it is pending
    bool noBands = false; // a band turned out wider than the first: laid out whole
    // The bands' extents as a Fenwick tree, so that where a band starts and the band at a
    // height are found, and a band's extent is changed, in log time. Extents are in Qt's fixed
    // point, so that their sums are exact in any order.
    std::vector<double> extents;
    std::unique_ptr<Copy> whole; // of a table in bands, to draw cells of several rows selected

    bool built() const { return doc || !bands.empty(); }
    void dropCopies()
    {
        whole.reset();
        doc.reset();
        copy = nullptr;
        bands.clear();
        extents.clear();
    }
    void sumExtents()
    {
        const size_t n = bands.size();
        extents.assign(n + 1, 0);
        height = 0;
        for (size_t i = 0; i < n; ++i) {
            height += bands[i].extent;
            extents[i + 1] += bands[i].extent;
            const size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
            if (parent <= n)
                extents[parent] += extents[i + 1];
        }
    }
    void setExtent(size_t index, double extent)
    {
        const double delta = extent - bands[index].extent;
        bands[index].extent = extent;
        height += delta;
        for (size_t i = index + 1; i < extents.size(); i += i & (~i + 1))
            extents[i] += delta;
    }
    // Where band index starts, from the table's top.
    double startOf(size_t index) const
    {
        double sum = 0;
        for (size_t i = index; i > 0; i -= i & (~i + 1))
            sum += extents[i];
        return sum;
    }
    // The band showing row.
    size_t bandOfRow(int row) const
    {
        const auto it = std::upper_bound(bands.begin(), bands.end(), row, [](int r, const Band &b) { return r < b.first; });
        return it == bands.begin() ? 0 : size_t(it - bands.begin() - 1);
    }
    // The band at y from the table's top: the last that starts at or above y.
    size_t bandAt(double y) const
    {
        size_t pos = 0, step = 1;
        while (step * 2 < extents.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < extents.size() && extents[pos + step] <= y) {
                pos += step;
                y -= extents[pos];
            }
        }
        return std::min(pos, bands.size() - 1);
    }

    int toCopy(const QTextFrame *original, int position) const
    {
        if (position < original->firstPosition())
            return 0;
        if (position > original->lastPosition())
            return doc->characterCount() - 1;
        return position - original->firstPosition() + copy->firstPosition();
    }
    int fromCopy(const QTextFrame *original, int position) const
    {
        return std::clamp(position - copy->firstPosition() + original->firstPosition(), original->firstPosition() - 1,
                          original->lastPosition() + 1);
    }
};

LazyTextLayout::LazyTextLayout(QTextDocument *doc) : QAbstractTextDocumentLayout(doc), m_doc(doc)
{
    // Pictures are sized and drawn by the handler Qt's own layout uses.
    auto *handlers = new QTextDocument(this);
    if (auto *images = dynamic_cast<QObject *>(handlers->documentLayout()->handlerForObject(QTextFormat::ImageObject)))
        registerHandler(QTextFormat::ImageObject, images);
    m_background.setSingleShot(true);
    m_background.setInterval(0);
    connect(&m_background, &QTimer::timeout, this, &LazyTextLayout::backgroundSlice);
    m_formatsSeen = int(doc->allFormats().size());
    resetAll();
}

LazyTextLayout::~LazyTextLayout() = default;

bool LazyTextLayout::canLayOut(const QTextDocument &doc)
{
    if (!ownFrames(doc))
        return false;
    const QList<QTextFormat> formats = doc.allFormats();
    return std::all_of(formats.begin(), formats.end(), ownFormat);
}

void LazyTextLayout::resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format)
{
    QAbstractTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
    const QTextCharFormat f = format.toCharFormat();
    if (f.verticalAlignment() == QTextCharFormat::AlignMiddle) {
        // Centred on the middle of the small letters, as Qt's layout places it.
        const qreal halfX = QFontMetrics(f.font()).xHeight() / 2.0;
        const qreal height = item.ascent() + item.descent();
        item.setAscent((height + halfX) / 2);
        item.setDescent((height - halfX) / 2);
    }
}

QTextFrame *LazyTextLayout::frameOf(const QTextBlock &block) const
{
    QTextFrame *root = m_doc->rootFrame();
    if (root->childFrames().isEmpty())
        return nullptr;
    QTextFrame *f = m_doc->frameAt(block.position());
    if (!f || f == root)
        return nullptr;
    while (f->parentFrame() && f->parentFrame() != root)
        f = f->parentFrame();
    return f;
}

int LazyTextLayout::headOf(const QTextFrame *frame) const
{
    return m_doc->findBlock(frame->firstPosition()).blockNumber();
}

bool LazyTextLayout::emptyBeforeTable(const QTextBlock &block) const
{
    if (block.length() != 1)
        return false;
    const QTextBlockFormat f = block.blockFormat();
    if (f.hasProperty(QTextFormat::BackgroundBrush) || f.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
        return false;
    const QTextBlock next = block.next();
    const QTextFrame *frame = next.isValid() ? frameOf(next) : nullptr;
    return qobject_cast<const QTextTable *>(frame) && frame->firstPosition() == block.position() + 1;
}

QTextFrame *LazyTextLayout::tableBefore(const QTextBlock &block) const
{
    if (block.length() != 1)
        return nullptr;
    const QTextBlock previous = block.previous();
    QTextFrame *frame = previous.isValid() ? frameOf(previous) : nullptr;
    if (qobject_cast<QTextTable *>(frame) && frame->lastPosition() == block.position() - 1)
        return frame;
    return nullptr;
}

LazyTextLayout::Copy &LazyTextLayout::copyOf(QTextFrame *frame, bool toDraw) const
{
    std::unique_ptr<Copy> &slot = m_frames[frame];
    if (!slot || slot->frame != frame) {
        if (slot && slot->doc)
            --m_copies;
        if (slot)
            m_bandsPending -= slot->pending;
        if (slot && slot->counted)
            m_frameWidths.erase(m_frameWidths.find(slot->width));
        slot = std::make_unique<Copy>();
        slot->frame = frame;
    }
    Copy &c = *slot;
    c.used = ++m_uses;
    // What Qt's layout draws depends a little on where it is: borders are rounded to whole
    // pixels, antialiased edges differ in the last bit, and the first cells of a table within a
    // border's width of the document's top stand lower. The copy that is drawn has the table
    // where it is here, below a paragraph as tall as all that is above the table here.
    const double above = topOf(headOf(frame)) - contentTop();
    if (c.doc && toDraw && c.wanted != above) {
        c.dropCopies();
        --m_copies;
    }
    if (c.built())
        return c;

    auto *table = qobject_cast<QTextTable *>(frame);
    const bool banded = table && !c.noBands && layOutBands(c, table);
    if (!banded) {
        // A cursor asks for the lines of the paragraph it is put in, which would lay the table
        // out again before this copy of it is made.
        QTextCursor from(m_doc);
        m_copying = true;
        from.setPosition(frame->firstPosition() - 1);
        from.setPosition(frame->lastPosition() + 1, QTextCursor::KeepAnchor);
        m_copying = false;
        std::unique_ptr<QTextDocument> doc = copyDocument(from, above);
        c.copy = doc->rootFrame()->childFrames().value(0);
        Q_ASSERT(c.copy);
        QAbstractTextDocumentLayout *layout = doc->documentLayout();
        const QRectF rect = layout->frameBoundingRect(c.copy);
        // The table's own rectangle, from the paragraph after it: Qt reports a table's as its
        // first cell's.
        const QPointF bottomRight = doc->lastBlock().layout()->position();
        c.wanted = above;
        c.height = rect.height();
        c.width = rect.width();
        c.right = bottomRight.x();
        c.left = c.right - c.width;
        c.above = bottomRight.y() - c.height - contentTop();
        c.doc = std::move(doc);
    }
    // Only the whole copies of what was used last are kept; a table's bands stay.
    if (!banded && ++m_copies > 32) {
        Copy *oldest = nullptr;
        for (auto &[key, other] : m_frames)
            if (other->doc && other.get() != &c && (!oldest || other->used < oldest->used))
                oldest = other.get();
        if (oldest) {
            oldest->dropCopies();
            --m_copies;
        }
    }
    return c;
}

std::unique_ptr<QTextDocument> LazyTextLayout::copyDocument(const QTextCursor &from, double above) const
{
    auto doc = std::make_unique<FrameDocument>(m_doc);
    doc->setUndoRedoEnabled(false);
    doc->documentLayout()->setPaintDevice(paintDevice());
    doc->setDefaultFont(m_doc->defaultFont());
    doc->setDefaultTextOption(m_doc->defaultTextOption());
    doc->setIndentWidth(m_doc->indentWidth());
    doc->setUseDesignMetrics(m_doc->useDesignMetrics());
    // Not laid out until all is in place: Qt's layout lays out nothing of a page of no size.
    doc->setPageSize(QSizeF(0, 0));
    QTextFrameFormat root = m_doc->rootFrame()->frameFormat();
    root.clearBackground();
    doc->rootFrame()->setFrameFormat(root);
    QTextCursor(doc.get()).insertFragment(QTextDocumentFragment(from));
    if (from.hasComplexSelection()) {
        // A copy of some rows loses the widths of the columns.
        if (auto *copied = qobject_cast<QTextTable *>(doc->rootFrame()->childFrames().value(0)))
            copied->setFormat(from.currentTable()->format());
    }
    // The paragraph before the table shows nothing: a zero-width space in a tiny face on a line
    // of that height, or nothing at all at the document's top. The one after the table is
    // neither shown, nor hit, nor given space, and stands at the table's bottom right.
    QTextCursor first(doc->begin());
    if (above > 0) {
        const qreal scaling = paintDevice() && paintDevice()->logicalDpiY() != 96 ? paintDevice()->logicalDpiY() / 96.0 : 1;
        QTextBlockFormat space;
        space.setLineHeight(above / scaling, QTextBlockFormat::FixedHeight);
        first.setBlockFormat(space);
        QTextCharFormat tiny;
        tiny.setFontPointSize(0.5);
        first.insertText(QString(QChar(0x200B)), tiny);
    } else {
        first.setBlockFormat(QTextBlockFormat());
        doc->begin().setVisible(false);
        doc->begin().clearLayout();
    }
    doc->lastBlock().setVisible(false);
    doc->lastBlock().clearLayout();
    // Laid out once, now that all is in place.
    doc->setPageSize(m_doc->pageSize());
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    // Qt's layout finishes a table's layout before it tells its rectangle; until then it lays
    // out in steps.
    doc->documentLayout()->frameBoundingRect(doc->rootFrame()->childFrames().value(0));
    return doc;
}

namespace {

// Rows in a band, and the fewest rows a table laid out in bands has.
constexpr int bandRows = 8;
constexpr int bandedRows = 3 * bandRows;

bool topAligned(const QTextTableCell &cell)
{
    const auto align = cell.format().verticalAlignment();
    return align != QTextCharFormat::AlignMiddle && align != QTextCharFormat::AlignBottom;
}

// The column of a cell at the top of row that no cell of the row above reaches into, or -1.
int bandMark(const QTextTable *table, int row)
{
    int mark = -1;
    for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCell cell = table->cellAt(row, column);
        if (cell.row() != row)
            return -1;
        if (mark < 0 && cell.column() == column && topAligned(cell))
            mark = column;
    }
    return mark;
}

} // namespace

bool LazyTextLayout::layOutBand(Copy &c, QTextTable *table, Band &band, double target) const
{
    const int rows = table->rows(), columns = table->columns();
    // From a row that no cell above reaches into: a copy of rows leaves out the cells that
    // start above its first.
    int r0 = std::max(0, band.first - 2);
    for (bool moved = true; moved && r0 > 0;) {
        moved = false;
        for (int column = 0; column < columns; ++column) {
            const int top = table->cellAt(r0, column).row();
            if (top < r0) {
                r0 = top;
                moved = true;
            }
        }
    }
    const int r1 = std::min(rows - 1, band.end + 1);
    // A cursor asks for the lines of the paragraph it is put in: the table's are being made.
    QTextCursor from(m_doc);
    m_copying = true;
    from.setPosition(table->cellAt(r0, 0).firstPosition());
    from.setPosition(table->cellAt(r1, columns - 1).lastPosition(), QTextCursor::KeepAnchor);
    m_copying = false;
    int rowStart = -1, rowCount = 0, columnStart = 0, columnCount = 0;
    from.selectedTableCells(&rowStart, &rowCount, &columnStart, &columnCount);
    if (!from.hasComplexSelection() || rowStart < 0 || columnStart != 0 || columnCount != columns)
        return false;
    const double above = band.first == 0 ? target - contentTop() : target - band.offset;
    band.doc = copyDocument(from, std::max(0.0, above));
    band.table = qobject_cast<QTextTable *>(band.doc->rootFrame()->childFrames().value(0));
    if (!band.table || band.table->rows() != rowCount || band.table->columns() != columns)
        return false;
    band.firstInCopy = band.first - rowStart;
    QAbstractTextDocumentLayout *layout = band.doc->documentLayout();
    const QPointF after = band.doc->lastBlock().layout()->position();
    const QRectF rect = layout->frameBoundingRect(band.table);
    const auto markAt = [&](int row, int column) {
        const QTextBlock b = band.doc->findBlock(band.table->cellAt(row - rowStart, column).firstPosition());
        return layout->blockBoundingRect(b).top();
    };
    band.start = band.first == 0 ? after.y() - rect.height() : markAt(band.first, band.mark);
    const double end = band.end == rows ? after.y() : markAt(band.end, bandMark(table, band.end));
    band.extent = end - band.start;
    band.offset = band.start - std::max(0.0, above);
    if (c.width < 0)
        c.width = rect.width();
    if (rect.width() != c.width)
        return false;
    band.blocks = m_doc->findBlock(band.originalEnd(table)).blockNumber()
        - m_doc->findBlock(band.originalStart(table) + 1).blockNumber() + 1;
    if (band.first == 0) {
        c.right = after.x();
        c.left = c.right - c.width;
        c.above = band.start - contentTop();
        c.wanted = above;
    }
    return true;
}

bool LazyTextLayout::layOutBands(Copy &c, QTextTable *table) const
{
    const int rows = table->rows(), columns = table->columns();
    if (rows < bandedRows || m_doc->pageSize().height() > 0)
        return false;
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    if (widths.size() != columns
        || !std::all_of(widths.begin(), widths.end(), [](const QTextLength &l) { return l.type() == QTextLength::FixedLength; }))
        return false;
    std::vector<Band> bands;
    Band band;
    for (int r = bandRows; r < rows; ++r) {
        if (r - band.first < bandRows || rows - r < bandRows / 2)
            continue;
        const int mark = bandMark(table, r);
        if (mark < 0)
            continue;
        band.end = r;
        bands.push_back(std::move(band));
        band = Band();
        band.first = r;
        band.mark = mark;
    }
    band.end = rows;
    bands.push_back(std::move(band));
    if (bands.size() < 2)
        return false;
    for (Band &b : bands) {
        b.offset = contentTop();
        b.blocks = m_doc->findBlock(b.originalEnd(table)).blockNumber()
            - m_doc->findBlock(b.originalStart(table) + 1).blockNumber() + 1;
    }
    // The first band now, which tells the table's width and place; the others are estimated
    // from it. Every band as wide as the first: no cell's content widened a column of one band
    // only.
    c.width = -1;
    c.bands = std::move(bands);
    if (!layOutBand(c, table, c.bands[0], topOf(headOf(table)))) {
        c.dropCopies();
        return false;
    }
    const double perRow = c.bands[0].extent / (c.bands[0].end - c.bands[0].first);
    for (size_t i = 1; i < c.bands.size(); ++i)
        c.bands[i].extent = fx((c.bands[i].end - c.bands[i].first) * perRow);
    c.pending = int(c.bands.size()) - 1;
    c.nextBand = 1;
    m_bandsPending += c.pending;
    c.sumExtents();
    return true;
}

LazyTextLayout::Frames::iterator LazyTextLayout::forget(Frames::iterator it) const
{
    if (it->second->doc)
        --m_copies;
    m_bandsPending -= it->second->pending;
    if (it->second->counted)
        m_frameWidths.erase(m_frameWidths.find(it->second->width));
    return m_frames.erase(it);
}

double LazyTextLayout::frameShift(const QTextFrame *frame) const
{
    const auto it = m_frames.find(frame);
    return topOf(headOf(frame)) - contentTop() - (it != m_frames.end() ? it->second->above : 0);
}

void LazyTextLayout::copyBandLines(const Copy &, const QTextTable *table, const Band &band) const
{
    const QTextOption::WrapMode mode = m_doc->defaultTextOption().wrapMode();
    const int last = band.originalEnd(table);
    QTextBlock copied = band.doc->findBlock(band.copyStart() + 1);
    for (QTextBlock b = m_doc->findBlock(band.originalStart(table) + 1); b.isValid() && b.position() <= last;
         b = b.next(), copied = copied.next())
        if (copied.isValid())
            copyLines(b.layout(), copied.layout(), mode);
}

void LazyTextLayout::setBandExtent(Copy &c, size_t index, double extent, QList<QPointF> *changes) const
{
    const double delta = extent - c.bands[index].extent;
    if (delta == 0)
        return;
    const int head = headOf(c.frame);
    const double y = topOf(head) + c.startOf(index);
    c.setExtent(index, extent);
    if (m_exact[head] && m_height[head] != c.height) {
        const_cast<LazyTextLayout *>(this)->addHeight(head, c.height - m_height[head]);
        m_height[head] = c.height;
    }
    if (changes)
        changes->append(QPointF(y, delta));
}

bool LazyTextLayout::readyBand(Copy &c, size_t index, QList<QPointF> *changes) const
{
    if (c.bands.empty())
        return false;
    if (c.bands[index].doc)
        return true;
    auto *table = static_cast<QTextTable *>(c.frame.data());
    Band fresh = c.bands[index].again();
    if (!layOutBand(c, table, fresh, topOf(headOf(table)) + c.startOf(index))) {
        unband(c, changes);
        return false;
    }
    --c.pending;
    --m_bandsPending;
    // The estimate is replaced in the tree of extents.
    const double extent = fresh.extent;
    fresh.extent = c.bands[index].extent;
    c.bands[index] = std::move(fresh);
    setBandExtent(c, index, extent, changes);
    copyBandLines(c, table, c.bands[index]);
    return true;
}

void LazyTextLayout::unband(Copy &c, QList<QPointF> *changes) const
{
    // Laid out whole, as a table whose widths depend on all its rows.
    QTextFrame *frame = c.frame;
    m_bandsPending -= c.pending;
    c.pending = 0;
    if (c.counted) {
        m_frameWidths.erase(m_frameWidths.find(c.width));
        c.counted = false;
    }
    c.dropCopies();
    c.noBands = true;
    const int head = headOf(frame);
    if (m_exact[head]) {
        m_exact[head] = 0;
        ++m_pending;
    }
    layOutFrame(frame, changes);
    emit const_cast<LazyTextLayout *>(this)->update(QRectF(0, 0, INT_MAX, INT_MAX));
}

bool LazyTextLayout::layOutPendingBand(QList<QPointF> *changes) const
{
    for (auto &[key, c] : m_frames) {
        if (c->pending <= 0 || !c->frame || c->bands.empty())
            continue;
        while (c->nextBand < c->bands.size() && c->bands[c->nextBand].doc)
            ++c->nextBand;
        if (c->nextBand >= c->bands.size()) {
            c->nextBand = 0;
            continue;
        }
        readyBand(*c, c->nextBand, changes);
        return true;
    }
    // What is pending was of tables no longer there.
    m_bandsPending = 0;
    for (auto &[key, c] : m_frames)
        if (c->frame)
            m_bandsPending += c->pending;
    return false;
}

bool LazyTextLayout::readyAround(Copy &c, size_t index) const
{
    // From the top down, as the bands above one that is shown are shown with it: what they
    // move is moved before the view is placed.
    if (c.bands.empty())
        return false;
    for (size_t i = c.bandAt(c.startOf(index) - contextAbove); i <= index; ++i)
        if (!readyBand(c, i, nullptr))
            return false;
    return true;
}

bool LazyTextLayout::readyAllBands(Copy &c) const
{
    for (size_t i = 0; i < c.bands.size(); ++i)
        if (!readyBand(c, i, nullptr))
            return false;
    return !c.bands.empty();
}

size_t LazyTextLayout::bandIndexOf(const Copy &c, int position) const
{
    return size_t(bandOf(c, position) - c.bands.data());
}

const LazyTextLayout::Band *LazyTextLayout::bandOf(const Copy &c, int position) const
{
    const auto *table = static_cast<const QTextTable *>(c.frame.data());
    const QTextTableCell cell = table->cellAt(position);
    if (!cell.isValid())
        return position < table->firstPosition() ? &c.bands.front() : &c.bands.back();
    return &c.bands[c.bandOfRow(cell.row())];
}

int LazyTextLayout::bandToCopy(const Copy &c, const Band &band, int position) const
{
    // The copy holds the rows above and below the band's as they are here.
    const auto *table = static_cast<const QTextTable *>(c.frame.data());
    const int mapped = position - band.originalStart(table) + band.copyStart();
    if (mapped < band.table->firstPosition())
        return 0;
    if (mapped > band.table->lastPosition())
        return band.doc->characterCount() - 1;
    return mapped;
}

int LazyTextLayout::bandFromCopy(const Copy &c, const Band &band, int position) const
{
    const auto *table = static_cast<const QTextTable *>(c.frame.data());
    const int start = band.originalStart(table);
    const int end = band.originalEnd(table);
    const int low = band.first == 0 ? table->firstPosition() - 1 : start + 1;
    const int high = band.end == table->rows() ? table->lastPosition() + 1 : end;
    return std::clamp(position - band.copyStart() + start, low, high);
}

void LazyTextLayout::layOutFrame(QTextFrame *frame, QList<QPointF> *changes) const
{
    Copy &c = copyOf(frame);
    const int head = headOf(frame);
    const int last = m_doc->findBlock(frame->lastPosition()).blockNumber();
    const QTextOption::WrapMode mode = m_doc->defaultTextOption().wrapMode();
    if (c.doc) {
        QTextBlock copied = c.doc->findBlock(c.copy->firstPosition());
        for (QTextBlock b = m_doc->findBlockByNumber(head); b.isValid() && b.blockNumber() <= last;
             b = b.next(), copied = copied.next())
            if (copied.isValid())
                copyLines(b.layout(), copied.layout(), mode);
    } else {
        for (const Band &band : c.bands)
            if (band.doc)
                copyBandLines(c, static_cast<QTextTable *>(frame), band);
    }
    bool wasExact = true;
    for (QTextBlock b = m_doc->findBlockByNumber(head); b.isValid() && b.blockNumber() <= last; b = b.next()) {
        const int n = b.blockNumber();
        if (!m_exact[n]) {
            m_exact[n] = 1;
            --m_pending;
            wasExact = false;
        }
        const double height = n == head ? c.height : 0;
        if (height != m_height[n]) {
            const double delta = height - m_height[n];
            const double top = topOf(n);
            m_height[n] = height;
            const_cast<LazyTextLayout *>(this)->addHeight(n, delta);
            if (changes && !wasExact)
                changes->append(QPointF(top, delta));
        }
        m_gap[n] = 0;
    }
    if (!c.counted) {
        m_frameWidths.insert(c.width);
        c.counted = true;
    }
}

void LazyTextLayout::drawFrame(QPainter *painter, const PaintContext &context, QTextFrame *frame, int cursorWidth) const
{
    Copy *whole = &copyOf(frame, true);
    // A selection from one cell to another of the table, or from outside into it, selects
    // cells as Qt's layout of the whole table shows them.
    const auto *tableFrame = qobject_cast<QTextTable *>(frame);
    const bool cells = tableFrame && std::any_of(context.selections.begin(), context.selections.end(), [tableFrame](const Selection &s) {
        const QTextTableCell a = tableFrame->cellAt(s.cursor.anchor()), b = tableFrame->cellAt(s.cursor.position());
        return (a.isValid() || b.isValid()) && a != b;
    });
    if (!whole->bands.empty() && cells && readyAllBands(*whole)) {
        // Cells of several rows selected are drawn as Qt's layout draws them in the whole
        // table, as tall as all its bands laid out.
        const double above = topOf(headOf(frame)) - contentTop();
        if (!whole->whole || whole->whole->wanted != above) {
            QTextCursor from(m_doc);
            m_copying = true;
            from.setPosition(frame->firstPosition() - 1);
            from.setPosition(frame->lastPosition() + 1, QTextCursor::KeepAnchor);
            m_copying = false;
            auto copy = std::make_unique<Copy>();
            copy->frame = frame;
            copy->doc = copyDocument(from, above);
            copy->copy = copy->doc->rootFrame()->childFrames().value(0);
            copy->wanted = above;
            copy->height = whole->height;
            copy->right = whole->right;
            copy->above = copy->doc->lastBlock().layout()->position().y() - copy->doc->documentLayout()->frameBoundingRect(copy->copy).height() - contentTop();
            whole->whole = std::move(copy);
        }
        whole = whole->whole.get();
    }
    Copy &c = *whole;
    if (!c.bands.empty()) {
        // The bands in the clip, laid out as they come (which moves those after them).
        const double top = topOf(headOf(frame));
        const bool clipped = context.clip.isValid();
        const double bottom = clipped ? context.clip.bottom() - top : c.height;
        for (size_t i = clipped ? c.bandAt(context.clip.top() - top) : 0;
             i < c.bands.size() && (c.startOf(i) <= bottom || !clipped); ++i) {
            if (!readyBand(c, i, nullptr))
                break;
            drawBand(painter, context, c, i, cursorWidth);
        }
        // Unless a band turned out wider than the others: then the table is laid out whole.
        if (!c.bands.empty())
            return;
    }
    const double shift = topOf(headOf(frame)) - contentTop() - c.above;
    PaintContext inCopy;
    inCopy.palette = context.palette;
    inCopy.clip = context.clip.isValid() ? context.clip.translated(0, -shift) : QRectF();
    inCopy.cursorPosition = context.cursorPosition >= frame->firstPosition() && context.cursorPosition <= frame->lastPosition()
        ? c.toCopy(frame, context.cursorPosition) : -1;
    for (const Selection &s : context.selections) {
        Selection mapped{QTextCursor(c.doc.get()), s.format};
        mapped.cursor.setPosition(c.toCopy(frame, s.cursor.anchor()));
        mapped.cursor.setPosition(c.toCopy(frame, s.cursor.position()), QTextCursor::KeepAnchor);
        inCopy.selections.append(mapped);
    }
    QAbstractTextDocumentLayout *layout = c.doc->documentLayout();
    layout->setProperty("cursorWidth", cursorWidth);
    painter->save();
    painter->translate(0, shift);
    // Only the table and its borders, which may reach a little out of it: nothing of what stands
    // above the table in the copy.
    constexpr double borders = 8;
    const QRectF table(0, contentTop() + c.above - borders, std::max(c.right, documentSize().width()) + borders,
                       c.height + 2 * borders);
    painter->setClipRect(table, Qt::IntersectClip);
    if (inCopy.clip.isValid())
        inCopy.clip &= table;
    layout->draw(painter, inCopy);
    painter->restore();
}

void LazyTextLayout::drawBand(QPainter *painter, const PaintContext &context, Copy &c, size_t index, int cursorWidth) const
{
    auto *table = static_cast<QTextTable *>(c.frame.data());
    const double top = topOf(headOf(table));
    const double at = top + c.startOf(index);
    // Drawn where it was laid out, give or take whole pixels, as Qt's layout draws the table.
    if (at - c.bands[index].start != std::floor(at - c.bands[index].start)) {
        Band fresh = c.bands[index].again();
        if (layOutBand(c, table, fresh, at) && fresh.extent == c.bands[index].extent)
            c.bands[index] = std::move(fresh);
    }
    const Band &band = c.bands[index];
    const double shift = at - band.start;
    PaintContext inCopy;
    inCopy.palette = context.palette;
    const int cursor = context.cursorPosition >= 0 ? bandToCopy(c, band, context.cursorPosition) : -1;
    inCopy.cursorPosition = cursor >= band.table->firstPosition() && cursor <= band.table->lastPosition() ? cursor : -1;
    for (const Selection &s : context.selections) {
        Selection mapped{QTextCursor(band.doc.get()), s.format};
        {
            // Where the selection starts and ends: one that leaves the table takes in all of it.
            mapped.cursor.setPosition(bandToCopy(c, band, s.cursor.selectionStart()));
            mapped.cursor.setPosition(bandToCopy(c, band, s.cursor.selectionEnd()), QTextCursor::KeepAnchor);
        }
        inCopy.selections.append(mapped);
    }
    QAbstractTextDocumentLayout *layout = band.doc->documentLayout();
    layout->setProperty("cursorWidth", cursorWidth);
    // The band's rows between whole pixels, and the borders that reach a little out of the
    // table at its top and bottom.
    constexpr double borders = 8;
    const double y0 = index == 0 ? at - borders : std::round(at);
    const double y1 = index + 1 == c.bands.size() ? at + band.extent + borders : std::round(at + band.extent);
    const QRectF rows(0, y0 - shift, std::max(c.right, documentSize().width()) + borders, y1 - y0);
    inCopy.clip = context.clip.isValid() ? context.clip.translated(0, -shift) & rows : rows;
    painter->save();
    painter->translate(0, shift);
    painter->setClipRect(rows, Qt::IntersectClip);
    layout->draw(painter, inCopy);
    painter->restore();
}

double LazyTextLayout::lineEstimate() const
{
    if (m_exactLines > 0 && m_exactHeight > 0)
        return m_exactHeight / m_exactLines;
    return std::ceil(QFontMetricsF(m_doc->defaultFont()).height());
}

// Builds the tree in one linear pass: m_tree[j] is the sum of the heights of the j & -j paragraphs
// that end with number j - 1. Heights 10, 20, 30, 40 give m_tree[1..4] = 10, 30, 30, 100.
void LazyTextLayout::rebuildTree()
{
    const size_t n = m_height.size();
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (size_t i = 0; i < n; ++i) {
        m_total += m_height[i];
        m_tree[i + 1] += m_height[i];
        // x & (~x + 1) is the lowest set bit of x. Adding it leads to the next entry that covers
        // this one, as from 6 to 8; that entry is not finished yet, so it can still take this sum.
        const size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i + 1];
    }
}

// Updates the tree and the total in logarithmic time but not m_height, which the caller must
// change by the same delta.
void LazyTextLayout::addHeight(int block, double delta)
{
    m_total += delta;
    for (size_t i = size_t(block) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

double LazyTextLayout::contentTop() const
{
    const QTextFrameFormat f = m_doc->rootFrame()->frameFormat();
    return fx(f.topMargin()) + fx(f.border()) + fx(f.padding());
}

// The sum of the heights before block, so it doesn't depend on block's own height. With heights
// 10, 20, 30, 40, topOf(3) adds m_tree[3] = 30 and m_tree[2] = 30. The paragraph count itself is a
// valid argument and gives the end of the last paragraph.
double LazyTextLayout::topOf(int block) const
{
    double sum = contentTop();
    for (size_t i = size_t(block); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

// Finds the paragraph at y by halving steps down the tree. With heights 10, 20, 30, 40 and y 35
// below the content's top, step 4 is too far (100), step 2 fits (30, leaving 5) and step 1 doesn't
// (30), so the result is 2. A y above the content gives 0 and one below it the last paragraph;
// without paragraphs the result is -1, so callers check for that first.
int LazyTextLayout::blockAt(double y) const
{
    double rest = y - contentTop();
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 < m_tree.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step < m_tree.size() && m_tree[pos + step] <= rest) {
            pos += step;
            rest -= m_tree[pos];
        }
    }
    return std::min<int>(int(pos), int(m_height.size()) - 1);
}

double LazyTextLayout::estimateHeight(const QTextBlock &block) const
{
    if (!block.isVisible())
        return 0;
    if (const QTextFrame *frame = frameOf(block)) {
        // A frame is as tall as its rows of one line, until it is laid out.
        if (block.position() != frame->firstPosition())
            return 0;
        const auto *table = qobject_cast<const QTextTable *>(frame);
        const int rows = table ? table->rows() : m_doc->findBlock(frame->lastPosition()).blockNumber() - block.blockNumber() + 1;
        return fx(rows * (lineEstimate() + 4));
    }
    const int chars = block.length();
    if (m_exactChars > 0 && m_exactHeight > 0) {
        const double perLine = m_exactHeight / std::max(1.0, m_exactLines);
        const double charsPerLine = std::max(1.0, m_exactChars / std::max(1.0, m_exactLines));
        // Kept to Qt's fixed point, as every laid-out height is, so that the sums of heights
        // stay exact however often estimates are replaced.
        return spaceBefore(block) + fx(perLine * std::max(1.0, std::ceil(chars / charsPerLine)));
    }
    const QFont font = m_doc->defaultFont();
    if (m_estimateCharWidth < 0 || font != m_estimateFont) {
        const QFontMetricsF fm(font);
        m_estimateFont = font;
        m_estimateCharWidth = fm.averageCharWidth();
        m_estimateLine = std::ceil(fm.height());
    }
    const double width = std::max(1.0, m_width);
    const double lines = std::max(1.0, std::ceil(chars * m_estimateCharWidth / width));
    return spaceBefore(block) + lines * m_estimateLine;
}

double LazyTextLayout::spaceBefore(const QTextBlock &block) const
{
    const QTextBlock previous = block.previous();
    // Nothing is added between a frame and what is next to it.
    if (!previous.isValid() || !block.isVisible() || frameOf(previous) || frameOf(block))
        return 0;
    qreal margin = qMax(block.blockFormat().topMargin(), previous.blockFormat().bottomMargin());
    if (margin > 0 && paintDevice())
        margin *= qreal(paintDevice()->logicalDpiY()) / 96;
    return fx(margin);
}

void LazyTextLayout::resetAll()
{
    m_frames.clear();
    m_frameWidths.clear();
    m_copies = 0;
    m_bandsPending = 0;
    m_width = m_doc->pageSize().width();
    const int count = m_doc->blockCount();
    m_height.assign(count, 0);
    m_gap.assign(count, 0);
    m_exact.assign(count, 0);
    m_pieces.assign(count, nullptr);
    m_exactChars = m_exactHeight = m_exactLines = 0;
    m_contentsWidth = 0;
    int i = 0;
    for (QTextBlock b = m_doc->begin(); b.isValid() && i < count; b = b.next(), ++i) {
        b.clearLayout();
        m_height[i] = estimateHeight(b);
    }
    m_pending = count;
    m_next = 0;
    rebuildTree();
}

void LazyTextLayout::layOutBlock(int number, QList<QPointF> *changes) const
{
    QTextBlock block = m_doc->findBlockByNumber(number);
    if (!block.isValid())
        return;
    if (QTextFrame *frame = frameOf(block)) {
        layOutFrame(frame, changes);
        return;
    }
    const double top = topOf(number);
    double height = 0;
    int lines = 0;
    if (block.isVisible()) {
        const QTextBlockFormat format = block.blockFormat();
        const QTextFrameFormat frame = m_doc->rootFrame()->frameFormat();
        const double xLeft = fx(frame.leftMargin()) + fx(frame.border()) + fx(frame.padding());
        const double xRight = xLeft
            + fx(m_width - 2 * (fx(frame.border()) + fx(frame.padding())) - fx(frame.leftMargin())
                 - fx(frame.rightMargin()));
        const double gap = spaceBefore(block);
        m_gap[number] = gap;
        const double blockTop = top + gap;
        const qreal scaling = paintDevice() && paintDevice()->logicalDpiY() != 96
            ? qreal(paintDevice()->logicalDpiY()) / 96 : 1;

        const Qt::LayoutDirection dir = block.textDirection();
        const QTextOption defaults = m_doc->defaultTextOption();
        double extraMargin = 0;
        if (defaults.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
            extraMargin = fx(QFontMetricsF(block.charFormat().font()).horizontalAdvance(QChar(0x21B5)));
        double indentValue = format.indent();
        if (const QTextObject *list = m_doc->objectForFormat(format))
            indentValue += list->format().toListFormat().indent();
        const double indent = indentValue == 0 ? 0 : fx(indentValue * scaling * m_doc->indentWidth());
        const double totalLeft = fx(format.leftMargin()) + (dir == Qt::RightToLeft ? extraMargin : indent);
        const double totalRight = fx(format.rightMargin()) + (dir == Qt::RightToLeft ? indent : extraMargin);

        QTextLayout *tl = block.layout();
        tl->setPosition(QPointF(xLeft, blockTop));
        QTextOption option = defaults;
        option.setTextDirection(dir);
        option.setTabs(format.tabPositions());
        Qt::Alignment align = defaults.alignment();
        if (format.hasProperty(QTextFormat::BlockAlignment))
            align = format.alignment();
        option.setAlignment(QStyle::visualAlignment(dir, align));
        if (format.nonBreakableLines() || m_doc->pageSize().width() < 0)
            option.setWrapMode(QTextOption::ManualWrap);
        tl->setTextOption(option);
        richedit::LineSetup setup;
        setup.format = format;
        setup.option = option;
        setup.direction = dir;
        setup.xLeft = xLeft;
        // Margins reach no further out than the frame's edges.
        setup.left = std::max(xLeft + totalLeft, xLeft);
        setup.right = std::min(xRight - totalRight, xRight);
        setup.totalRight = totalRight;
        setup.scaling = scaling;
        setup.font = m_doc->defaultFont();
        setup.device = paintDevice();
        if (PiecedParagraph::suits(block, setup)) {
            auto &pieced = m_pieces[number];
            if (!pieced)
                pieced = std::make_shared<PiecedParagraph>();
            m_someInPieces = true;
            const bool edited = m_edit.block == number;
            if (pieced->layOut(block, setup, edited ? m_edit.from : -1, m_edit.removed, m_edit.added)) {
                tl->clearLayout();
                m_contentsWidth = std::max(m_contentsWidth, pieced->contentsWidth());
                recordHeight(number, block, top, gap + pieced->height(), pieced->lineCount(), changes);
                return;
            }
        }
        m_pieces[number].reset();
        const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
        const QString text = wordOrAnywhere ? block.text() : QString();
        BreakScanner breaks(text);
        QTextOption anywhere = option;
        anywhere.setWrapMode(QTextOption::WrapAnywhere);

        const double l = xLeft + totalLeft;
        const double r = xRight - totalRight;
        double y = blockTop;
        double bottom = 0;
        bool firstLine = true;
        tl->beginLayout();
        while (true) {
            QTextLine line = tl->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            // Margins reach no further out than the frame's edges.
            double left = std::max(l, xLeft), right = std::min(r, xRight), textIndent = 0;
            if (firstLine) {
                textIndent = fx(format.textIndent());
                if (dir == Qt::LeftToRight)
                    left += textIndent;
                else
                    right -= textIndent;
                firstLine = false;
            }
            const bool unbroken = wordOrAnywhere && !breaks.breakAhead(line.textStart());
            fitLine(tl, line, right - left, option, anywhere, unbroken, wordOrAnywhere);
            const qreal rawHeight = std::ceil(line.ascent() + line.descent() + line.leading());
            const double lineHeight = fx(format.lineHeight(rawHeight, scaling));
            const double lineBottom = fx(format.lineHeight(line.height(), scaling));
            double adjustment = 0;
            if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
                adjustment = fx(line.ascent() + qMax(line.leading(), qreal(0))) - fx(lineHeight * 4 / 5);
            else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
                adjustment = fx(line.height()) - lineHeight;
            line.setPosition(QPointF(left - xLeft, y - blockTop - adjustment));
            m_contentsWidth = std::max(m_contentsWidth, fx(line.x() + line.naturalTextWidth()) + totalRight);
            bottom = y + lineBottom;
            y += lineHeight;
            ++lines;
        }
        y = std::max(y, bottom);
        tl->endLayout();
        height = y - top;
        if (emptyBeforeTable(block)) {
            // Hidden in the border of the table after it: only the space above it is kept.
            const QTextBlock previous = block.previous();
            const double above = previous.isValid() && !frameOf(previous) ? previous.blockFormat().bottomMargin() : 0;
            height = fx(std::max(above, format.topMargin()));
        } else if (tableBefore(block)) {
            height = 0;
        }
    }
    recordHeight(number, block, top, height, lines, changes);
}

void LazyTextLayout::recordHeight(int number, const QTextBlock &block, double top, double height, int lines,
                                  QList<QPointF> *changes) const
{
    const double delta = height - m_height[number];
    const bool wasExact = m_exact[number];
    if (!wasExact) {
        m_exact[number] = 1;
        --m_pending;
        m_exactChars += block.length();
        m_exactHeight += height;
        m_exactLines += lines;
    }
    if (delta != 0) {
        m_height[number] = height;
        const_cast<LazyTextLayout *>(this)->addHeight(number, delta);
        if (changes && !wasExact)
            changes->append(QPointF(top, delta));
    }
}

// Does nothing without a page width, for a number outside the arrays or for a paragraph that is
// exact already. The total may change here, so callers finish with notifySize().
void LazyTextLayout::ensureLaidOut(int number) const
{
    if (m_width > 0 && number >= 0 && number < int(m_exact.size()) && !m_exact[number])
        layOutBlock(number, nullptr);
}

void LazyTextLayout::ensureAround(int number) const
{
    ensureLaidOut(number);
    double above = 0;
    QTextBlock b = m_doc->findBlockByNumber(number);
    for (int k = number - 1; k >= 0 && above < contextAbove; --k) {
        b = b.previous();
        // A table above is laid out from its first paragraph, and a big one's last rows too.
        if (QTextFrame *frame = frameOf(b)) {
            k = headOf(frame);
            b = m_doc->findBlockByNumber(k);
            ensureLaidOut(k);
            const auto it = m_frames.find(frame);
            if (it != m_frames.end() && !it->second->bands.empty()) {
                Copy &c = *it->second;
                for (size_t i = c.bandAt(c.height - (contextAbove - above)); i < c.bands.size(); ++i)
                    if (!readyBand(c, i, nullptr))
                        break;
            }
        } else {
            ensureLaidOut(k);
        }
        above += m_height[k];
    }
    const_cast<LazyTextLayout *>(this)->notifySize();
    scheduleBackground();
}

void LazyTextLayout::notifySize()
{
    if (m_total != m_reportedTotal) {
        // Stored before the signal, so that a receiver that asks for layout and comes back here
        // doesn't set off the same signal again.
        m_reportedTotal = m_total;
        emit documentSizeChanged(documentSize());
    }
}

void LazyTextLayout::scheduleBackground() const
{
    if ((m_pending > 0 || m_bandsPending > 0) && m_width > 0 && !m_background.isActive())
        m_background.start();
}

void LazyTextLayout::deferBackground()
{
    // An edit is painted before the background goes on.
    if ((m_pending > 0 || m_bandsPending > 0) && m_width > 0)
        m_background.start(editPauseMs);
}

void LazyTextLayout::backgroundSlice()
{
    m_background.setInterval(0);
    QElapsedTimer clock;
    clock.start();
    QList<QPointF> changes;
    const int count = int(m_exact.size());
    while (m_pending > 0 && clock.nsecsElapsed() < sliceNs) {
        while (m_next < count && m_exact[m_next])
            ++m_next;
        if (m_next >= count) {
            m_next = 0;
            continue;
        }
        layOutBlock(m_next, &changes);
    }
    // The bands of big tables once all paragraphs are laid out.
    while (m_pending == 0 && m_bandsPending > 0 && clock.nsecsElapsed() < sliceNs)
        if (!layOutPendingBand(&changes))
            break;
    // The view follows first, then learns the new size.
    if (!changes.isEmpty())
        emit estimatesReplaced(changes);
    notifySize();
    scheduleBackground();
}

int LazyTextLayout::tableBands(const QTextFrame *table, int *laidOut) const
{
    const auto it = m_frames.find(table);
    const Copy *c = it != m_frames.end() && it->second->frame == table ? it->second.get() : nullptr;
    const int bands = c ? int(c->bands.size()) : 0;
    if (laidOut)
        *laidOut = bands - (c ? c->pending : 0);
    return bands;
}

void LazyTextLayout::layOutAll()
{
    for (int i = 0; i < int(m_exact.size()); ++i)
        ensureLaidOut(i);
    while (m_bandsPending > 0)
        if (!layOutPendingBand(nullptr))
            break;
    notifySize();
}

void LazyTextLayout::checkNewFormats()
{
    const QList<QTextFormat> formats = m_doc->allFormats();
    const bool fine = ownFrames(*m_doc)
        && std::all_of(formats.begin() + std::min<qsizetype>(m_formatsSeen, formats.size()), formats.end(), ownFormat);
    m_formatsSeen = int(formats.size());
    if (!fine)
        emit needsFullLayout();
}

bool LazyTextLayout::bandEdit(int from, int charsRemoved, int charsAdded)
{
    // Within the cells of one band of a table laid out in bands: that band is laid out again,
    // the rows after it move.
    const QTextBlock first = m_doc->findBlock(from);
    auto *table = first.isValid() ? qobject_cast<QTextTable *>(frameOf(first)) : nullptr;
    if (!table || m_width <= 0)
        return false;
    const auto it = m_frames.find(table);
    if (it == m_frames.end() || it->second->frame != table || it->second->bands.empty())
        return false;
    Copy &c = *it->second;
    const int head = headOf(table);
    if (from < table->firstPosition() || from + charsAdded > table->lastPosition() || !m_exact[head])
        return false;
    const QTextTableCell a = table->cellAt(from), b = table->cellAt(from + charsAdded);
    if (!a.isValid() || !b.isValid() || table->rows() != c.bands.back().end || table->columns() != c.bands[0].table->columns())
        return false;
    // Inside one cell: a change of cells (a merge, a cell's format) changes their marks.
    if (a != b || from < a.firstPosition() || from + charsAdded > a.lastPosition())
        return false;
    const size_t index = c.bandOfRow(a.row());
    Band &band = c.bands[index];
    if (a.row() + a.rowSpan() > band.end)
        return false;
    // The band's edges hold: no cell reaches across one, a cell at each tells where it is. Text
    // typed in a cell changes no cell's span or format (a change that does reaches the cells'
    // marks, which is no edit inside one cell), so the edges of the other bands hold as well.
    for (size_t i = index; i <= index + 1 && i < c.bands.size(); ++i)
        if (i > 0 && bandMark(table, c.bands[i].first) != c.bands[i].mark)
            return false;
    const int count = m_doc->blockCount();
    const int delta = count - int(m_height.size());
    const int firstBlock = m_doc->findBlock(band.originalStart(table) + 1).blockNumber();
    const int lastBlock = m_doc->findBlock(band.originalEnd(table)).blockNumber();
    // Paragraphs come and go in the band only: a change that moved cells elsewhere is not
    // one of its cells.
    if (lastBlock - firstBlock + 1 - delta != band.blocks || firstBlock < head)
        return false;
    Band fresh = band.again();
    const double top = topOf(head);
    if (!layOutBand(c, table, fresh, top + c.startOf(index)))
        return false;
    c.whole.reset();
    const double oldHeight = c.height;
    // The new extent goes into the tree of extents with the band.
    if (!band.doc) {
        --c.pending;
        --m_bandsPending;
    }
    const double extent = fresh.extent;
    fresh.extent = band.extent;
    band = std::move(fresh);
    c.setExtent(index, extent);
    // The paragraphs added or removed are the band's; all but the table's first are of no
    // height of their own.
    if (delta != 0) {
        const size_t at = size_t(std::max(firstBlock, head + 1));
        if (delta > 0) {
            m_height.insert(m_height.begin() + at, size_t(delta), 0.0);
            m_exact.insert(m_exact.begin() + at, size_t(delta), 1);
            m_gap.insert(m_gap.begin() + at, size_t(delta), 0.0);
            m_pieces.insert(m_pieces.begin() + at, size_t(delta), nullptr);
        } else {
            m_height.erase(m_height.begin() + at, m_height.begin() + at - delta);
            m_exact.erase(m_exact.begin() + at, m_exact.begin() + at - delta);
            m_gap.erase(m_gap.begin() + at, m_gap.begin() + at - delta);
            m_pieces.erase(m_pieces.begin() + at, m_pieces.begin() + at - delta);
        }
        m_next = std::min(m_next, head);
    }
    copyBandLines(c, table, band);
    if (c.height != oldHeight) {
        m_height[head] = c.height;
        if (delta == 0)
            addHeight(head, c.height - oldHeight);
    }
    if (delta != 0)
        rebuildTree();
    checkNewFormats();
    notifySize();
    deferBackground();
    const double y = top + c.startOf(index);
    emit update(QRectF(0, y - 8, INT_MAX, c.height != oldHeight ? INT_MAX : band.extent + 16));
    Q_UNUSED(charsRemoved);
    return true;
}

void LazyTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const int count = m_doc->blockCount();
    const bool full = (charsRemoved == 0 && charsAdded == m_doc->characterCount())
        || m_doc->pageSize().width() != m_width || m_height.empty();
    if (full) {
        resetAll();
        checkNewFormats();
        notifySize();
        scheduleBackground();
        emit update(QRectF(0, 0, INT_MAX, INT_MAX));
        return;
    }
    if (bandEdit(from, charsRemoved, charsAdded))
        return;
    QTextBlock first = m_doc->findBlock(from);
    if (!first.isValid())
        first = m_doc->lastBlock();
    // The paragraph that starts where the change ends has changed too when the change split
    // or joined paragraphs.
    QTextBlock last = m_doc->findBlock(from + charsAdded);
    if (!last.isValid())
        last = m_doc->lastBlock();
    // A removal that ends at a frame's start took the frame's first rows (QTextTable::removeRows
    // of row 0 reports its change from the frame's start): the frame is changed too, and its
    // first paragraph, which holds its height, is another one now.
    if (charsRemoved > 0 && last.next().isValid())
        if (const QTextFrame *frame = frameOf(last.next()); frame && frame->firstPosition() - 1 == from + charsAdded)
            last = last.next();
    // A frame is laid out whole: a change inside it changes all of it.
    if (const QTextFrame *frame = frameOf(first))
        first = m_doc->findBlock(frame->firstPosition());
    if (const QTextFrame *frame = frameOf(last))
        last = m_doc->findBlock(frame->lastPosition());
    const int f = first.blockNumber();
    const int l = std::max(f, last.blockNumber());
    const int newRange = l - f + 1;
    const int oldRange = newRange - (count - int(m_height.size()));
    if (oldRange < 0 || f + oldRange > int(m_height.size())) {
        resetAll();
        notifySize();
        scheduleBackground();
        emit update(QRectF(0, 0, INT_MAX, INT_MAX));
        return;
    }
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= l; b = b.next()) {
        b.clearLayout();
        if (const QTextFrame *frame = frameOf(b)) {
            const auto it = m_frames.find(frame);
            if (it != m_frames.end())
                forget(it);
        }
    }
    if (count != int(m_height.size())) {
        // Frames that were removed leave their copies behind.
        for (auto it = m_frames.begin(); it != m_frames.end();) {
            if (it->second->frame) {
                ++it;
                continue;
            }
            it = forget(it);
        }
    }
    const double oldTotal = m_total;
    for (int i = f; i < f + oldRange; ++i)
        if (!m_exact[i])
            --m_pending;
    // An edit inside one paragraph laid out in pieces lays out again only what it reaches; any
    // other change lays the paragraphs it touched out whole.
    m_edit = Edit();
    if (f == l && oldRange == 1 && newRange == 1 && m_pieces[f] && from + charsAdded <= first.position() + first.length())
        m_edit = {f, from - first.position(), charsRemoved, charsAdded};
    if (oldRange == newRange) {
        int i = f;
        for (QTextBlock b = first; i <= l; b = b.next(), ++i) {
            addHeight(i, estimateHeight(b) - m_height[i]);
            m_height[i] = estimateHeight(b);
            m_exact[i] = 0;
            if (m_edit.block != i)
                m_pieces[i].reset();
        }
    } else {
        m_pieces.erase(m_pieces.begin() + f, m_pieces.begin() + f + oldRange);
        m_pieces.insert(m_pieces.begin() + f, size_t(newRange), nullptr);
        m_height.erase(m_height.begin() + f, m_height.begin() + f + oldRange);
        m_exact.erase(m_exact.begin() + f, m_exact.begin() + f + oldRange);
        m_gap.erase(m_gap.begin() + f, m_gap.begin() + f + oldRange);
        m_gap.insert(m_gap.begin() + f, size_t(newRange), 0);
        std::vector<double> heights;
        heights.reserve(newRange);
        int i = f;
        for (QTextBlock b = first; i <= l; b = b.next(), ++i)
            heights.push_back(estimateHeight(b));
        m_height.insert(m_height.begin() + f, heights.begin(), heights.end());
        m_exact.insert(m_exact.begin() + f, size_t(newRange), 0);
        rebuildTree();
    }
    m_pending += newRange;
    m_next = std::min(m_next, f);
    const double top = topOf(f);
    // What a keystroke or a paste touched is laid out now; a change of many paragraphs (a
    // replace of everything) is laid out where it is shown and in the background.
    if (newRange <= 64 && m_width > 0) {
        for (int i = f; i <= l; ++i)
            ensureLaidOut(i);
    } else if (m_edit.block >= 0) {
        m_pieces[m_edit.block].reset();
    }
    m_edit = Edit();
    // The paragraph after the change keeps its lines, but its space above may have changed.
    if (l + 1 < count && m_exact[l + 1] && m_width > 0 && !frameOf(m_doc->findBlockByNumber(l + 1))) {
        m_exact[l + 1] = 0;
        ++m_pending;
        layOutBlock(l + 1, nullptr);
    }
    checkNewFormats();
    const bool moved = m_total != oldTotal;
    notifySize();
    deferBackground();
    const double bottom = moved ? INT_MAX : topOf(std::min(l + 2, count)) - top;
    emit update(QRectF(0, top, INT_MAX, bottom));
}

QSizeF LazyTextLayout::documentSize() const
{
    const QTextFrameFormat f = m_doc->rootFrame()->frameFormat();
    const double height = contentTop() + m_total + fx(f.border()) + fx(f.padding()) + fx(f.bottomMargin());
    // Wider than the page only where a line may not be broken.
    const double margins = 2 * (fx(f.border()) + fx(f.padding())) + fx(f.leftMargin()) + fx(f.rightMargin());
    const double contents = std::max(m_contentsWidth, m_frameWidths.empty() ? 0.0 : *m_frameWidths.rbegin());
    return QSizeF(std::max(std::max(0.0, m_width), contents + margins), height);
}

QRectF LazyTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (!frame || frame->document() != m_doc)
        return QRectF();
    if (frame == m_doc->rootFrame())
        return QRectF(QPointF(0, 0), documentSize());
    QTextFrame *outer = frameOf(m_doc->findBlock(frame->firstPosition()));
    if (!outer || m_width <= 0)
        return QRectF();
    ensureAround(headOf(outer));
    Copy &c = copyOf(outer);
    const size_t index = c.bands.empty() || frame == outer ? 0 : bandIndexOf(c, frame->firstPosition());
    if (readyBand(c, index, nullptr)) {
        // The table's rectangle is that of its first cell, as Qt reports it, as tall as the table.
        const Band &band = c.bands[index];
        const double shift = topOf(headOf(outer)) + c.startOf(index) - band.start;
        if (frame == outer) {
            QRectF rect = band.doc->documentLayout()->frameBoundingRect(band.table).translated(0, shift);
            rect.setHeight(c.height);
            return rect;
        }
        const int position = bandToCopy(c, band, frame->firstPosition());
        QTextFrame *inCopy = band.doc->frameAt(position);
        while (inCopy && inCopy->firstPosition() > position)
            inCopy = inCopy->parentFrame();
        return inCopy ? band.doc->documentLayout()->frameBoundingRect(inCopy).translated(0, shift) : QRectF();
    }
    const int position = c.toCopy(outer, frame->firstPosition());
    QTextFrame *inCopy = c.doc->frameAt(position);
    while (inCopy && inCopy->firstPosition() > position)
        inCopy = inCopy->parentFrame();
    if (!inCopy)
        return QRectF();
    return c.doc->documentLayout()->frameBoundingRect(inCopy).translated(0, frameShift(outer));
}

double LazyTextLayout::frameLeft() const
{
    const QTextFrameFormat f = m_doc->rootFrame()->frameFormat();
    return fx(f.leftMargin()) + fx(f.border()) + fx(f.padding());
}

QTextLayout *LazyTextLayout::placed(const QTextBlock &block) const
{
    // Positions are kept as heights only; a layout takes its place when it is used, so that a
    // change never has to move every paragraph after it.
    QTextLayout *tl = block.layout();
    const int n = block.blockNumber();
    if (const QTextFrame *table = emptyBeforeTable(block) ? nullptr : tableBefore(block)) {
        // An empty paragraph after a table stands at the table's bottom right, out of the way.
        const int head = headOf(table);
        ensureLaidOut(head);
        const auto it = m_frames.find(table);
        if (it != m_frames.end()) {
            tl->setPosition(QPointF(it->second->right, topOf(head) + m_height[head] - tl->boundingRect().height()));
            return tl;
        }
    }
    tl->setPosition(QPointF(frameLeft(), topOf(n) + m_gap[n]));
    return tl;
}

QRectF LazyTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (m_copying || m_width <= 0 || !block.isValid() || !block.isVisible() || block.document() != m_doc)
        return QRectF();
    QTextFrame *frame = frameOf(block);
    // A frame's paragraphs are laid out with it, from its first, which holds its height.
    ensureAround(frame ? headOf(frame) : block.blockNumber());
    if (frame) {
        Copy &c = copyOf(frame);
        const size_t index = c.bands.empty() ? 0 : bandIndexOf(c, block.position());
        if (readyAround(c, index)) {
            const Band &band = c.bands[index];
            const double shift = topOf(headOf(frame)) + c.startOf(index) - band.start;
            const QTextBlock copied = band.doc->findBlock(bandToCopy(c, band, block.position()));
            const QRectF rect = band.doc->documentLayout()->blockBoundingRect(copied).translated(0, shift);
            // Lines Qt's document dropped from a paragraph (the text around it changed) are
            // taken again from the copy, as a cursor asks for them here.
            if (block.layout()->lineCount() == 0 && copied.layout()->lineCount() > 0)
                copyLines(block.layout(), copied.layout(), m_doc->defaultTextOption().wrapMode());
            return rect;
        }
        const QTextBlock copied = c.doc->findBlock(c.toCopy(frame, block.position()));
        return c.doc->documentLayout()->blockBoundingRect(copied).translated(0, frameShift(frame));
    }
    const QTextLayout *tl = placed(block);
    const PiecedParagraph *pieced = pieces(block.blockNumber());
    QRectF rect = pieced ? pieced->boundingRect() : tl->boundingRect();
    rect.moveTopLeft(tl->position());
    return rect;
}

int LazyTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (m_width <= 0 || m_height.empty())
        return -1;
    // As Qt's layout does: the first paragraph whose text is hit decides; failing that, the end
    // of the last one above the point or the start of the first one below it.
    const int count = int(m_height.size());
    const int first = std::max(0, blockAt(point.y()) - 1);
    // Started after a paragraph, as a table the point is left of lowers the position found.
    const auto itemStart = [this](const QTextBlock &b) {
        const QTextFrame *frame = frameOf(b);
        return frame ? m_doc->findBlock(frame->firstPosition()) : b;
    };
    QTextBlock block = itemStart(m_doc->findBlockByNumber(first));
    while (block.blockNumber() > 0 && (frameOf(block) || !block.isVisible() || emptyBeforeTable(block)))
        block = itemStart(block.previous());
    int position = block.position();
    bool inside = false, exact = false;
    const QTextLayout *last = nullptr;
    for (; block.isValid() && block.blockNumber() < count; block = block.next()) {
        if (QTextFrame *frame = frameOf(block)) {
            // A frame answers for the whole height it takes.
            const int head = block.blockNumber();
            ensureLaidOut(head);
            const Copy &known = *m_frames.at(frame);
            const double top = topOf(head);
            if (point.y() < top) {
                position = std::min(position, frame->firstPosition() - 1);
                break;
            }
            // As with Qt's layout, a point left of a frame is before it even when it is below it.
            const bool left = point.x() < known.left;
            if (left || point.y() > top + m_height[head] || point.x() > known.left + known.width) {
                position = left ? std::min(position, frame->firstPosition() - 1)
                                : std::max(position, frame->lastPosition() + 1);
                block = m_doc->findBlock(frame->lastPosition());
                continue;
            }
            Copy &c = copyOf(frame);
            inside = true;
            // The band at the point and those beside it, laid out: laying a band out moves
            // those after it.
            bool banded = !c.bands.empty();
            size_t index = 0;
            for (bool again = banded; again && banded;) {
                index = c.bandAt(point.y() - top);
                again = false;
                for (size_t i = index > 0 ? index - 1 : 0; banded && i <= index + 1 && i < c.bands.size(); ++i) {
                    if (!c.bands[i].doc) {
                        banded = readyBand(c, i, nullptr);
                        again = true;
                    }
                }
            }
            if (banded) {
                // A band starts at its first row's text: above it, the row's border and
                // padding are the row below of the band before, whose copy has the row too.
                int hit = -1;
                for (int tries = 0; tries < 2; ++tries) {
                    const Band &band = c.bands[index];
                    const double shift = top + c.startOf(index) - band.start;
                    hit = band.doc->documentLayout()->hitTest(point - QPointF(0, shift), accuracy);
                    if (hit > band.copyEnd() && index + 1 < c.bands.size() && band.end < static_cast<QTextTable *>(frame)->rows())
                        ++index;
                    else if (hit >= 0 && hit <= band.copyStart() && index > 0)
                        --index;
                    else
                        break;
                }
                exact = hit >= 0;
                if (exact)
                    position = bandFromCopy(c, c.bands[index], hit);
                last = nullptr;
                break;
            }
            const int hit = c.doc->documentLayout()->hitTest(point - QPointF(0, frameShift(frame)), accuracy);
            exact = hit >= 0;
            if (exact)
                position = c.fromCopy(frame, hit);
            last = nullptr;
            break;
        }
        if (!block.isVisible())
            continue;
        ensureLaidOut(block.blockNumber());
        const QTextLayout *tl = placed(block);
        last = tl;
        const PiecedParagraph *pieced = pieces(block.blockNumber());
        QRectF textRect = pieced ? pieced->boundingRect() : tl->boundingRect();
        textRect.translate(tl->position());
        if (point.y() < textRect.top()) {
            position = std::min(position, block.position());
            break;
        }
        if (point.y() > textRect.bottom()) {
            position = std::max(position, block.position() + block.length());
            continue;
        }
        // The empty paragraph hidden in a table's border is never hit; the table is.
        if (emptyBeforeTable(block))
            continue;
        const QPointF pos = point - tl->position();
        int offset = 0;
        if (pieced)
            offset = pieced->hitTest(pos, accuracy == Qt::ExactHit, &exact);
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const QRectF lr = line.naturalTextRect();
            if (lr.top() > pos.y()) {
                offset = qMin(offset, line.textStart());
            } else if (lr.bottom() <= pos.y()) {
                offset = qMax(offset, line.textStart() + line.textLength());
            } else {
                exact = lr.left() <= pos.x() && lr.right() >= pos.x();
                offset = line.xToCursor(pos.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                            : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position = block.position() + offset;
        inside = true;
        break;
    }
    const_cast<LazyTextLayout *>(this)->notifySize();
    scheduleBackground();
    if (accuracy == Qt::ExactHit && !(inside && exact))
        return -1;
    int lastPosition = m_doc->rootFrame()->lastPosition();
    if (inside && last && !last->preeditAreaText().isEmpty())
        lastPosition += int(last->preeditAreaText().size());
    return std::clamp(position, 0, lastPosition);
}

void LazyTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (m_width <= 0 || m_height.empty())
        return;
    const QRectF whole(QPointF(0, 0), documentSize());
    const QRectF clip = context.clip.isValid() ? context.clip : whole;
    const QBrush frameBackground = m_doc->rootFrame()->frameFormat().background();
    if (frameBackground != Qt::NoBrush)
        painter->fillRect(clip & whole, frameBackground);

    bool ok = false;
    int cursorWidth = property("cursorWidth").toInt(&ok);
    if (!ok)
        cursorWidth = 1;
    const int count = int(m_height.size());
    QTextBlock block = m_doc->findBlockByNumber(blockAt(clip.top()));
    if (const QTextFrame *frame = frameOf(block))
        block = m_doc->findBlock(frame->firstPosition());
    QTextBlock caretOver;
    for (; block.isValid(); block = block.next()) {
        const int n = block.blockNumber();
        ensureLaidOut(n);
        if (n >= count || topOf(n) > clip.bottom())
            break;
        if (QTextFrame *frame = frameOf(block)) {
            drawFrame(painter, context, frame, cursorWidth);
            const QTextBlock before = block.previous();
            if (before.isValid() && before.contains(context.cursorPosition) && emptyBeforeTable(before))
                caretOver = before;
            block = m_doc->findBlock(frame->lastPosition());
            continue;
        }
        if (!block.isVisible())
            continue;
        drawBlock(painter, context, block, clip, cursorWidth);
    }
    if (caretOver.isValid()) {
        const QPen oldPen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        placed(caretOver)->drawCursor(painter, QPointF(0, 0), context.cursorPosition - caretOver.position(), cursorWidth);
        painter->setPen(oldPen);
    }
    notifySize();
    scheduleBackground();
}

void LazyTextLayout::drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                               const QRectF &clip, int cursorWidth) const
{
    if (pieces(block.blockNumber())) {
        drawPieces(painter, context, block, clip, cursorWidth);
        return;
    }
    QTextLayout *tl = placed(block);
    QRectF r = tl->boundingRect();
    r.translate(tl->position());
    if (r.bottom() < clip.y() || r.top() > clip.bottom())
        return;
    const QTextBlockFormat format = block.blockFormat();
    const int start = block.position();
    const int length = block.length();
    const QTextCharFormat *selectedFrom = nullptr;
    const QList<QTextLayout::FormatRange> selections = drawBackground(painter, context, block, r, [&](int rel) {
        const QTextLine line = tl->lineForTextPosition(rel);
        return std::make_pair(line.textStart(), line.textLength());
    }, &selectedFrom);
    if (const QTextObject *list = m_doc->objectForFormat(format);
        list && list->format().toListFormat().style() != QTextListFormat::ListStyleUndefined)
        drawMarker(painter, context, block, selectedFrom);
    const QRectF textClip = textClipOf(context);
    const QPen oldPen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    tl->draw(painter, QPointF(0, 0), selections, textClip);
    // The caret in the empty paragraph hidden in a table's border is drawn after the table.
    if (((context.cursorPosition >= start && context.cursorPosition < start + length)
         || (context.cursorPosition < -1 && !tl->preeditAreaText().isEmpty()))
        && !emptyBeforeTable(block)) {
        int position = context.cursorPosition;
        if (position < -1)
            position = tl->preeditAreaPosition() - (position + 2);
        else
            position -= start;
        tl->drawCursor(painter, QPointF(0, 0), position, cursorWidth);
    }
    painter->setPen(oldPen);
}

QList<QTextLayout::FormatRange> LazyTextLayout::drawBackground(QPainter *painter, const PaintContext &context,
                                                               const QTextBlock &block, const QRectF &bounds,
                                                               const std::function<std::pair<int, int>(int)> &lineAt,
                                                               const QTextCharFormat **selectedFrom) const
{
    const QBrush background = block.blockFormat().background();
    if (background != Qt::NoBrush) {
        painter->setBrushOrigin(bounds.topLeft());
        painter->fillRect(bounds, background);
    }
    QList<QTextLayout::FormatRange> selections;
    const int start = block.position();
    const int length = block.length();
    // The empty paragraph after a table is never shown selected.
    if (tableBefore(block))
        return selections;
    for (const Selection &range : context.selections) {
        const int selStart = range.cursor.selectionStart() - start;
        const int selEnd = range.cursor.selectionEnd() - start;
        if (selStart < length && selEnd > 0 && selEnd > selStart) {
            selections.append({selStart, selEnd - selStart, range.format});
        } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                   && block.contains(range.cursor.position())) {
            const auto [lineStart, lineLength] = lineAt(range.cursor.position() - start);
            QTextLayout::FormatRange o{lineStart, lineLength, range.format};
            if (o.start + o.length == length - 1)
                ++o.length;
            selections.append(o);
        }
        if (selectedFrom && selStart < 0 && selEnd >= 1)
            *selectedFrom = &range.format;
    }
    return selections;
}

QRectF LazyTextLayout::textClipOf(const PaintContext &context) const
{
    // Text is clipped to the page between the frame's side margins, as Qt's layout clips it.
    const QTextFrameFormat frame = m_doc->rootFrame()->frameFormat();
    const QSizeF size = documentSize();
    const QRectF page(fx(frame.leftMargin()), 0, size.width() - fx(frame.leftMargin()) - fx(frame.rightMargin()),
                      size.height());
    return context.clip.isValid() ? (context.clip & page) : page;
}

PiecedParagraph *LazyTextLayout::pieces(int block) const
{
    return block >= 0 && block < int(m_pieces.size()) ? m_pieces[block].get() : nullptr;
}

void LazyTextLayout::drawPieces(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                const QRectF &clip, int cursorWidth) const
{
    const PiecedParagraph *pieced = pieces(block.blockNumber());
    const QPointF origin = placed(block)->position();
    QRectF r = pieced->boundingRect();
    r.translate(origin);
    if (r.bottom() < clip.y() || r.top() > clip.bottom())
        return;
    // Selections as for a whole paragraph, in the paragraph's positions.
    const int start = block.position();
    const QList<QTextLayout::FormatRange> selections = drawBackground(painter, context, block, r, [&](int rel) {
        const PiecedParagraph::Line line = pieced->line(pieced->lineIndexOf(rel));
        return std::make_pair(line.start(), line.line.textLength());
    }, nullptr);
    const QRectF textClip = textClipOf(context);
    const QPen oldPen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    const int cursor = context.cursorPosition - start;
    // Drawn whole, the paragraph's text is clipped to its bounding rectangle as soon as a
    // selection falls on a line drawn; a piece without one is clipped alike.
    QPainterPath clipPath;
    {
        const auto [first, last] = pieced->linesToDraw(textClip.top() - origin.y(), textClip.bottom() - origin.y());
        if (first < last) {
            const int from = pieced->line(first).start();
            const int to = pieced->line(last - 1).end() + (last == pieced->lineCount() ? 1 : 0);
            for (const QTextLayout::FormatRange &s : selections)
                if (from <= s.start + s.length && to > s.start) {
                    QRectF br = pieced->boundingRect().translated(origin);
                    br.setRight(QFIXED_MAX_REAL);
                    clipPath.addRect(br.intersected(textClip));
                    break;
                }
        }
    }
    pieced->forEachPiece(origin, clip.top() - origin.y(), clip.bottom() - origin.y(),
                         [&](QTextLayout &tl, int text, int from, int to, bool last) {
        // The selections that fall on the piece's text, as they are: whether one starts or ends
        // on a line changes how it is drawn there (the lines before and after the piece's own
        // are not shown).
        QList<QTextLayout::FormatRange> own;
        for (const QTextLayout::FormatRange &s : selections)
            if (s.start < text + tl.text().size() + (last ? 1 : 0) && s.start + s.length > text)
                own.append({s.start - text, s.length, s.format});
        const bool clipped = own.isEmpty() && !clipPath.isEmpty();
        if (clipped) {
            painter->save();
            painter->setClipPath(clipPath, Qt::IntersectClip);
        }
        tl.draw(painter, QPointF(0, 0), own, textClip);
        if (clipped)
            painter->restore();
        if (cursor >= from && (cursor < to || (last && cursor <= to)))
            tl.drawCursor(painter, QPointF(0, 0), cursor - text, cursorWidth);
    });
    painter->setPen(oldPen);
}

bool LazyTextLayout::hasPieces() const
{
    // Asked at every event: looked for only once a paragraph was laid out in pieces.
    if (!m_someInPieces)
        return false;
    m_someInPieces = std::any_of(m_pieces.begin(), m_pieces.end(), [](const auto &p) { return p != nullptr; });
    return m_someInPieces;
}

bool LazyTextLayout::inPieces(int position) const
{
    const QTextBlock block = m_doc->findBlock(position);
    if (!block.isValid() || m_width <= 0)
        return false;
    ensureLaidOut(block.blockNumber());
    return pieces(block.blockNumber()) != nullptr;
}

int LazyTextLayout::lineCount(const QTextBlock &block) const
{
    if (!block.isValid() || m_width <= 0)
        return 0;
    ensureLaidOut(block.blockNumber());
    if (block.layout()->lineCount() == 0 && frameOf(block))
        blockBoundingRect(block);
    if (const PiecedParagraph *pieced = pieces(block.blockNumber()))
        return pieced->lineCount();
    return block.layout()->lineCount();
}

QTextLine LazyTextLayout::lineAt(const QTextBlock &block, int index, int *offset, QPointF *origin) const
{
    *offset = 0;
    if (lineCount(block) <= index || index < 0)
        return QTextLine();
    const QPointF position = placed(block)->position();
    if (const PiecedParagraph *pieced = pieces(block.blockNumber())) {
        const PiecedParagraph::Line line = pieced->line(index);
        *offset = line.offset;
        *origin = position + QPointF(0, line.top);
        line.layout->setPosition(*origin);
        return line.line;
    }
    *origin = position;
    return block.layout()->lineAt(index);
}

namespace {

// The line of block holding the paragraph's position rel.
int lineIndexIn(const LazyTextLayout &layout, const QTextBlock &block, int rel)
{
    const int count = layout.lineCount(block);
    int offset = 0;
    QPointF origin;
    for (int lo = 0, hi = count - 1; lo <= hi;) {
        const int mid = (lo + hi) / 2;
        const QTextLine line = layout.lineAt(block, mid, &offset, &origin);
        if (offset + line.textStart() > rel)
            hi = mid - 1;
        else if (offset + line.textStart() + line.textLength() <= rel && mid + 1 < count)
            lo = mid + 1;
        else
            return mid;
    }
    return count - 1;
}

} // namespace

int LazyTextLayout::lineIndex(const QTextBlock &block, int rel) const
{
    return lineIndexIn(*this, block, rel);
}

QRectF LazyTextLayout::caretRect(int position) const
{
    const QTextBlock block = m_doc->findBlock(position);
    const int index = lineIndexIn(*this, block, position - block.position());
    int offset = 0;
    QPointF origin;
    const QTextLine line = lineAt(block, index, &offset, &origin);
    if (!line.isValid())
        return QRectF();
    const double x = line.cursorToX(position - block.position() - offset);
    return QRectF(origin.x() + x, origin.y() + line.y(), 1, line.height());
}

int LazyTextLayout::lineEdge(int position, bool end) const
{
    const QTextBlock block = m_doc->findBlock(position);
    const int index = lineIndexIn(*this, block, position - block.position());
    int offset = 0;
    QPointF origin;
    const QTextLine line = lineAt(block, index, &offset, &origin);
    if (!line.isValid())
        return position;
    if (!end)
        return block.position() + offset + line.textStart();
    int target = block.position() + offset + line.textStart() + line.textLength();
    // As the editor's End does: before the space that ends a wrapped line, after the last
    // character otherwise.
    if (target >= m_doc->characterCount())
        target = m_doc->characterCount() - 1;
    if (index < lineCount(block) - 1 && m_doc->characterAt(target - 1).isSpace())
        --target;
    return target;
}

int LazyTextLayout::lineMove(int position, qreal x, int lines) const
{
    QTextBlock block = m_doc->findBlock(position);
    int index = lineIndexIn(*this, block, position - block.position()) + lines;
    while (block.isValid() && (index < 0 || index >= lineCount(block))) {
        if (index < 0) {
            block = block.previous();
            while (block.isValid() && !block.isVisible())
                block = block.previous();
            if (block.isValid())
                index += lineCount(block);
        } else {
            index -= lineCount(block);
            block = block.next();
            while (block.isValid() && !block.isVisible())
                block = block.next();
        }
    }
    if (!block.isValid())
        return -1;
    int offset = 0;
    QPointF origin;
    const QTextLine line = lineAt(block, index, &offset, &origin);
    if (!line.isValid())
        return block.position();
    return block.position() + offset + line.xToCursor(x - origin.x());
}

namespace {

// The editor finds the caret's line in QTextBlock::layout(), which a paragraph laid out in
// pieces leaves empty: the keys that move by lines, the scrolling to the caret and the repaint
// of the caret and the selection ask the area's layout instead when such a paragraph is
// involved.
class PieceFollower : public QObject
{
    Q_OBJECT
public:
    explicit PieceFollower(TRichEdit *edit) : QObject(edit), m_edit(edit)
    {
        for (QObject *child : edit->children()) {
            if (!child->inherits("QWidgetTextControl"))
                continue;
            // The area's own scrolling to the caret is replaced by one that corrects the
            // caret's place first; if it cannot be found, it is left alone.
            if (edit->metaObject()->indexOfSlot("_q_ensureVisible(QRectF)") >= 0
                && QObject::disconnect(child, SIGNAL(visibilityRequest(QRectF)), edit, SLOT(_q_ensureVisible(QRectF))))
                connect(child, SIGNAL(visibilityRequest(QRectF)), this, SLOT(ensureVisible(QRectF)));
            connect(child, SIGNAL(updateRequest(QRectF)), this, SLOT(repaint()));
        }
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
    }

public slots:
    void ensureVisible(QRectF rect)
    {
        LazyTextLayout *layout = lazy();
        const QTextCursor cursor = m_edit->textCursor();
        if (layout && layout->hasPieces() && layout->inPieces(cursor.position())) {
            // What the editor asks for a caret whose line it did not find: 10 pixels at the
            // paragraph's top.
            const QRectF block = layout->blockBoundingRect(cursor.block());
            if (rect.height() == 10 && qAbs(rect.top() - block.top()) < 0.01) {
                const QRectF caret = layout->caretRect(cursor.position());
                rect = QRectF(caret.x(), caret.y(), caretWidth(layout), caret.height()).adjusted(-5, 0, 5, 0);
            }
        }
        QMetaObject::invokeMethod(m_edit, "_q_ensureVisible", Qt::DirectConnection, Q_ARG(QRectF, rect));
    }

    void repaint()
    {
        // The editor repaints the caret's and the selection's lines where it found them; in a
        // paragraph in pieces the whole view is repainted instead.
        LazyTextLayout *layout = lazy();
        const QTextCursor cursor = m_edit->textCursor();
        const bool now = layout && layout->hasPieces()
            && (layout->inPieces(cursor.position()) || layout->inPieces(cursor.anchor()));
        if (now || m_wasInPieces)
            m_edit->viewport()->update();
        m_wasInPieces = now;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit->viewport())
            return mouseEvent(event);
        if (watched != m_edit)
            return false;
        // Documents without a paragraph in pieces are the editor's own.
        LazyTextLayout *layout = lazy();
        if (!layout || !layout->hasPieces())
            return false;
        if (event->type() == QEvent::InputMethodQuery)
            return inputMethodQuery(static_cast<QInputMethodQueryEvent *>(event));
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        enum Kind { Line, Page, Start, End };
        struct Move
        {
            QKeySequence::StandardKey key;
            Kind kind;
            int direction;
            QTextCursor::MoveMode mode;
        };
        static const Move moves[] = {
            {QKeySequence::MoveToNextLine, Line, 1, QTextCursor::MoveAnchor},
            {QKeySequence::MoveToPreviousLine, Line, -1, QTextCursor::MoveAnchor},
            {QKeySequence::SelectNextLine, Line, 1, QTextCursor::KeepAnchor},
            {QKeySequence::SelectPreviousLine, Line, -1, QTextCursor::KeepAnchor},
            {QKeySequence::MoveToNextPage, Page, 1, QTextCursor::MoveAnchor},
            {QKeySequence::MoveToPreviousPage, Page, -1, QTextCursor::MoveAnchor},
            {QKeySequence::SelectNextPage, Page, 1, QTextCursor::KeepAnchor},
            {QKeySequence::SelectPreviousPage, Page, -1, QTextCursor::KeepAnchor},
            {QKeySequence::MoveToStartOfLine, Start, 0, QTextCursor::MoveAnchor},
            {QKeySequence::MoveToEndOfLine, End, 0, QTextCursor::MoveAnchor},
            {QKeySequence::SelectStartOfLine, Start, 0, QTextCursor::KeepAnchor},
            {QKeySequence::SelectEndOfLine, End, 0, QTextCursor::KeepAnchor},
        };
        const Move *move = nullptr;
        for (const Move &m : moves)
            if (key->matches(m.key))
                move = &m;
        if (!move)
            return characterKey(layout, key);
        QTextCursor cursor = m_edit->textCursor();
        const int position = cursor.position();
        if (position != m_position)
            m_x = layout->caretRect(position).x();
        int target = position;
        if (move->kind == Start || move->kind == End) {
            if (!layout->inPieces(position))
                return false;
            target = layout->lineEdge(position, move->kind == End);
            m_position = -1;
        } else if (move->kind == Line) {
            target = layout->lineMove(position, m_x, move->direction);
            if (!layout->inPieces(position) && (target < 0 || !layout->inPieces(target)))
                return false;
            if (target < 0) {
                if (move->mode == QTextCursor::MoveAnchor)
                    return true;
                target = move->direction < 0 ? 0 : m_edit->document()->characterCount() - 1;
            }
            m_position = target;
        } else {
            // As the editor pages: line by line until a view's height is passed, the view
            // moving by a page.
            const int height = m_edit->viewport()->height();
            double lastY = layout->caretRect(target).top(), distance = 0;
            bool moved = false, pieced = layout->inPieces(target);
            do {
                const double y = layout->caretRect(target).top();
                distance += std::abs(y - lastY);
                lastY = y;
                const int next = layout->lineMove(target, m_x, move->direction);
                moved = next >= 0;
                if (moved) {
                    target = next;
                    pieced = pieced || layout->inPieces(target);
                }
            } while (moved && distance < height);
            if (!pieced)
                return false;
            if (moved) {
                target = layout->lineMove(target, m_x, -move->direction);
                m_edit->verticalScrollBar()->triggerAction(move->direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                                                                : QAbstractSlider::SliderPageStepSub);
            }
            m_position = target;
        }
        cursor.setPosition(target, move->mode);
        m_edit->setTextCursor(cursor);
        key->accept();
        return true;
    }

private:
    // A double click selects the word under the pointer and a drag with the button still down
    // extends the selection by words, as the area does; it finds the word's line in
    // QTextBlock::layout() and so does neither inside a paragraph in pieces.
    bool mouseEvent(QEvent *event)
    {
        if (m_dispatching)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress) {
            m_word = QTextCursor();
            return false;
        }
        if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonDblClick ? mouse->button() != Qt::LeftButton
                                                : !(mouse->buttons() & Qt::LeftButton) || m_word.isNull())
            return false;
        LazyTextLayout *layout = lazy();
        if (!layout || !layout->hasPieces() || !(m_edit->textInteractionFlags() & Qt::TextSelectableByMouse))
            return false;
        // The area handles the event first; what it did in a paragraph in pieces is put right.
        const QTextCursor before = m_edit->textCursor();
        m_dispatching = true;
        QCoreApplication::sendEvent(m_edit->viewport(), event);
        m_dispatching = false;
        const QPointF at = mouse->position() + QPointF(m_edit->horizontalScrollBar()->value(), m_edit->verticalScrollBar()->value());
        if (type == QEvent::MouseButtonDblClick) {
            QTextCursor cursor = m_edit->textCursor();
            if (!cursor.hasSelection() && layout->inPieces(cursor.position())) {
                // As the area does on a line with text.
                const QTextBlock block = cursor.block();
                if (block.length() > 1) {
                    cursor.select(QTextCursor::WordUnderCursor);
                    select(cursor);
                }
            }
            m_word = m_edit->textCursor();
            return true;
        }
        const int hit = layout->hitTest(at, Qt::FuzzyHit);
        if (hit < 0 || !m_word.hasSelection() || !(layout->inPieces(hit) || layout->inPieces(m_word.position())))
            return true;
        select(extendByWords(layout, before, hit, at.x()));
        return true;
    }

    // The area does not scroll to the caret for the mouse: the view stays.
    void select(const QTextCursor &cursor)
    {
        QScrollBar *h = m_edit->horizontalScrollBar(), *v = m_edit->verticalScrollBar();
        const int x = h->value(), y = v->value();
        m_edit->setTextCursor(cursor);
        h->setValue(x);
        v->setValue(y);
    }

    // Where a drag to position (at x) takes the selection that started on the double-clicked
    // word: inside the word, the word; over another word of one line, to its nearer end with the
    // first word kept; elsewhere where it was.
    QTextCursor extendByWords(const LazyTextLayout *layout, const QTextCursor &current, int position, qreal x) const
    {
        if (position >= m_word.selectionStart() && position <= m_word.selectionEnd())
            return m_word;
        QTextCursor word = m_word;
        word.setPosition(position, QTextCursor::KeepAnchor);
        if (!word.movePosition(QTextCursor::StartOfWord))
            return current;
        const int start = word.position();
        const QTextBlock block = word.block();
        const int line = lineIndexIn(*layout, block, start - block.position());
        int offset = 0;
        QPointF origin;
        const QTextLine text = layout->lineAt(block, line, &offset, &origin);
        if (!text.isValid())
            return current;
        const qreal startX = origin.x() + text.cursorToX(start - block.position() - offset);
        if (!word.movePosition(QTextCursor::EndOfWord))
            return current;
        const int end = word.position();
        if (end == start || lineIndexIn(*layout, block, end - block.position()) != line)
            return current;
        const qreal endX = origin.x() + text.cursorToX(end - block.position() - offset);
        if (x < startX || x > endX)
            return current;
        QTextCursor out(m_edit->document());
        out.setPosition(position < m_word.position() ? m_word.selectionEnd() : m_word.selectionStart());
        out.setPosition(x - startX < endX - x ? start : end, QTextCursor::KeepAnchor);
        return out;
    }

    // The arrows that move by a character and Delete find the next or the previous character
    // in the text around the caret: the editor finds it in QTextBlock::layout(), which looks
    // at the whole paragraph for it.
    bool characterKey(LazyTextLayout *layout, QKeyEvent *key)
    {
        const bool right = key->matches(QKeySequence::MoveToNextChar) || key->matches(QKeySequence::SelectNextChar);
        const bool left = key->matches(QKeySequence::MoveToPreviousChar) || key->matches(QKeySequence::SelectPreviousChar);
        const bool del = key->matches(QKeySequence::Delete);
        if (!right && !left && !del)
            return false;
        QTextCursor cursor = m_edit->textCursor();
        const int position = cursor.position();
        const QTextBlock block = cursor.block();
        // A selection, or a move across the paragraph's end, is the editor's own.
        if (cursor.hasSelection() || !layout->inPieces(position))
            return false;
        if ((left && position == block.position()) || (!left && position == block.position() + block.length() - 1))
            return false;
        if (del && m_edit->isReadOnly())
            return false;
        // Where the characters (grapheme clusters) around the caret start, seen with some text
        // before them.
        const int from = std::max(block.position(), position - 32);
        const int to = std::min(block.position() + block.length() - 1, position + 64);
        QTextCursor span(m_edit->document());
        span.setPosition(from);
        span.setPosition(to, QTextCursor::KeepAnchor);
        const QString text = span.selectedText();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(position - from);
        const int next = from + (left ? finder.toPreviousBoundary() : finder.toNextBoundary());
        if (next < from || next == position)
            return false;
        if (del) {
            // As the editor deletes: no edit block of its own, so that the removals of
            // successive Delete keys are undone together.
            QTextCursor c(m_edit->document());
            c.setPosition(next);
            while (c.position() > position)
                c.deletePreviousChar();
            m_edit->ensureCursorVisible();
        } else {
            const bool keep = key->matches(QKeySequence::SelectNextChar) || key->matches(QKeySequence::SelectPreviousChar);
            cursor.setPosition(next, keep ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            m_edit->setTextCursor(cursor);
        }
        key->accept();
        return true;
    }

    // Answered as the area answers, with the caret's and the anchor's rectangles (for an input
    // method's window, a context menu opened from the keyboard) where they are drawn.
    bool inputMethodQuery(QInputMethodQueryEvent *event)
    {
        LazyTextLayout *layout = lazy();
        const QTextCursor cursor = m_edit->textCursor();
        if (!layout || !(layout->inPieces(cursor.position()) || layout->inPieces(cursor.anchor())))
            return false;
        for (int bit = 0; bit < 32; ++bit) {
            const auto query = Qt::InputMethodQuery(int(event->queries() & (1u << bit)));
            if (!query)
                continue;
            QVariant value = m_edit->inputMethodQuery(query);
            const int position = query == Qt::ImCursorRectangle ? cursor.position()
                : query == Qt::ImAnchorRectangle ? cursor.anchor() : -1;
            if (position >= 0 && layout->inPieces(position)) {
                // The area asked for the caret's line in the paragraph, did not find it and
                // answered 10 pixels at its top; its answer is moved where the caret is.
                const QTextBlock block = m_edit->document()->findBlock(position);
                const QPointF missed = layout->blockBoundingRect(block).topLeft();
                const QRectF caret = layout->caretRect(position);
                const QRectF answer = QRectF(caret.x(), caret.y(), caretWidth(layout), caret.height())
                                          .translated(value.toRectF().topLeft() - missed);
                value = value.userType() == QMetaType::QRectF ? QVariant(answer) : QVariant(answer.toRect());
            }
            event->setValue(query, value);
        }
        event->accept();
        return true;
    }

    // As the area draws the caret.
    static int caretWidth(const LazyTextLayout *layout)
    {
        bool ok = false;
        const int width = layout->property("cursorWidth").toInt(&ok);
        return ok ? width : 1;
    }

    LazyTextLayout *lazy() const { return qobject_cast<LazyTextLayout *>(m_edit->document()->documentLayout()); }

    TRichEdit *m_edit;
    bool m_wasInPieces = false;
    // The word a double click selected, while its button is down; whether the area is being
    // handed a mouse event.
    QTextCursor m_word;
    bool m_dispatching = false;
    // Up and Down keep the caret's x from where they started.
    int m_position = -1;
    qreal m_x = 0;
};

} // namespace

void LazyTextLayout::drawMarker(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                const QTextCharFormat *selection) const
{
    // A list item's bullet or number, left of its first line by a space, as Qt's layout draws it.
    const QTextLayout *tl = block.layout();
    if (tl->lineCount() == 0)
        return;
    const QTextBlockFormat format = block.blockFormat();
    const QTextCharFormat charFormat = block.charFormat();
    QFont font(charFormat.font());
    if (paintDevice())
        font = QFont(font, paintDevice());
    const QFontMetrics metrics(font);
    auto *list = static_cast<QTextList *>(m_doc->objectForFormat(format));
    int style = list->format().style();
    if (format.hasProperty(QTextFormat::ListStyle))
        style = QTextListFormat::Style(format.intProperty(QTextFormat::ListStyle));
    const Qt::LayoutDirection dir = block.textDirection();
    QPointF pos = tl->position().toPoint();
    const QRectF textRect = tl->lineAt(0).naturalTextRect();
    pos += textRect.topLeft().toPoint();
    if (dir == Qt::RightToLeft)
        pos.rx() += textRect.width();

    QString text;
    QSizeF size;
    switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        text = list->itemText(block);
        size = QSizeF(metrics.horizontalAdvance(text), metrics.height());
        break;
    case QTextListFormat::ListSquare:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListDisc:
        size = QSizeF(metrics.lineSpacing() / 3, metrics.lineSpacing() / 3);
        break;
    default:
        return;
    }
    QRectF r(pos, size);
    qreal xoff = metrics.horizontalAdvance(QLatin1Char(' '));
    if (dir == Qt::LeftToRight)
        xoff = -xoff - size.width();
    r.translate(xoff, (metrics.height() / 2) - (size.height() / 2));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selection) {
        painter->setPen(QPen(selection->foreground(), 0));
        painter->fillRect(r, selection->background());
    } else {
        QBrush fg = charFormat.foreground();
        if (fg == Qt::NoBrush)
            fg = context.palette.text();
        painter->setPen(QPen(fg, 0));
    }
    const QBrush brush = context.palette.brush(QPalette::Text);
    switch (style) {
    case QTextListFormat::ListSquare:
        painter->fillRect(r, brush);
        break;
    case QTextListFormat::ListCircle:
        painter->setPen(QPen(brush, 0));
        painter->drawEllipse(r.translated(0.5, 0.5));
        break;
    case QTextListFormat::ListDisc:
        painter->setBrush(brush);
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(r);
        break;
    default: {
        QTextLayout layout(text, font, paintDevice());
        layout.setCacheEnabled(true);
        QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setTextDirection(dir);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLeadingIncluded(true);
        layout.endLayout();
        layout.draw(painter, QPointF(r.left(), pos.y()));
        break;
    }
    }
    painter->restore();
}

void TRichEdit::installLayout(QTextDocument &doc)
{
    if (!findChild<PieceFollower *>(QString(), Qt::FindDirectChildrenOnly))
        new PieceFollower(this);
    richedit::installAccessibleLines(this);
    if (!LazyTextLayout::canLayOut(doc))
        return;
    auto *layout = new LazyTextLayout(&doc);
    connect(layout, &LazyTextLayout::estimatesReplaced, this, [this, rest = 0.0](const QList<QPointF> &changes) mutable {
        // Paragraphs above the view that turned out taller or shorter than estimated move what
        // is shown; the view follows, so the text in sight stays where it is. It moves by whole
        // pixels, what is left of a move (rows of a table move by fractions) is kept for the next.
        QScrollBar *bar = verticalScrollBar();
        const int top = bar->value();
        double shift = 0;
        for (const QPointF &change : changes)
            if (change.x() < top + shift)
                shift += change.y();
        if (shift == 0)
            return;
        shift += rest;
        const int by = qRound(shift);
        rest = shift - by;
        if (by != 0) {
            bar->setMaximum(qMax(bar->maximum(), top + by));
            bar->setValue(top + by);
        }
    });
    connect(
        layout, &LazyTextLayout::needsFullLayout, this,
        [doc = QPointer<QTextDocument>(&doc)] {
            // Qt's own layout takes over, which lays out floating frames and rulers.
            if (doc && qobject_cast<LazyTextLayout *>(doc->documentLayout()))
                doc->setDocumentLayout(nullptr);
        },
        Qt::QueuedConnection);
    doc.setDocumentLayout(layout);
}

void TRichEdit::releaseLayout()
{
    // The follower's filters on the area and its viewport go with it, and so do its
    // connections to the area's text control.
    delete findChild<PieceFollower *>(QString(), Qt::FindDirectChildrenOnly);
    for (LazyTextLayout *layout : findChildren<LazyTextLayout *>())
        layout->disconnect(this);
}

#include "trichedit_layout.moc"
