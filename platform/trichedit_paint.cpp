#include "platform/trichedit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <tuple>

// What the editing area draws around the text of its paragraphs, under whichever layout the
// document has: list markers where the file puts them (at \li + \fi, which Qt's block format
// cannot say), and paragraph borders and shading, which Qt's block format has no place for.
// Shading goes under the text; borders and markers over it.

namespace {

constexpr double TwipsPerPixel = 15.0;

double px(int twips)
{
    return twips / TwipsPerPixel;
}

// The thickness of a side's lines, in whole pixels, and of the side as a whole.
double lineWidth(const rtf::BorderSide &s)
{
    if (s.style == rtf::BorderSide::Hairline)
        return 1;
    const double w = std::max(1.0, std::round(px(s.width)));
    return s.style == rtf::BorderSide::Thick ? 2 * w : w;
}

double sideWidth(const rtf::BorderSide &s)
{
    if (!s.style)
        return 0;
    const double w = lineWidth(s);
    switch (s.style) {
    case rtf::BorderSide::Double: return 3 * w;
    case rtf::BorderSide::Triple: return 5 * w;
    default: return w;
    }
}

double sideSpace(const rtf::BorderSide &s)
{
    return s.style ? px(s.space) : 0;
}

// Fills strip with side's lines: lengthwise along the strip's longer direction.
void drawSide(QPainter &p, const rtf::BorderSide &s, const QRectF &strip, const QColor &color)
{
    if (!s.style || strip.isEmpty())
        return;
    const bool horizontal = strip.width() >= strip.height();
    const double w = lineWidth(s);
    if (s.style == rtf::BorderSide::Dotted || s.style == rtf::BorderSide::Dashed) {
        QPen pen(color, w, s.style == rtf::BorderSide::Dotted ? Qt::DotLine : Qt::DashLine, Qt::FlatCap);
        p.setPen(pen);
        const QPointF c = strip.center();
        p.drawLine(horizontal ? QLineF(strip.left(), c.y(), strip.right(), c.y())
                              : QLineF(c.x(), strip.top(), c.x(), strip.bottom()));
        return;
    }
    const int lines = s.style == rtf::BorderSide::Double ? 2 : s.style == rtf::BorderSide::Triple ? 3 : 1;
    for (int i = 0; i < lines; ++i) {
        const double at = 2 * i * w;
        p.fillRect(horizontal ? QRectF(strip.left(), strip.top() + at, strip.width(), w)
                              : QRectF(strip.left() + at, strip.top(), w, strip.height()),
                   color);
    }
}

// A block as it is placed: where its layout's origin is and the box of its text.
struct Placed
{
    QTextBlock block;
    QPointF origin;
    QRectF box; // from the left indent to the right one, from its first line's top to its last's bottom
};

bool place(const QAbstractTextDocumentLayout &layout, const QTextBlock &block, Placed &out)
{
    const QRectF rect = layout.blockBoundingRect(block);
    const QTextLayout *tl = block.layout();
    if (!rect.isValid() || !tl || tl->lineCount() == 0)
        return false;
    out.block = block;
    // Both layouts give a block's rectangle at its layout's position.
    out.origin = rect.topLeft();
    const QTextLine first = tl->lineAt(0), last = tl->lineAt(tl->lineCount() - 1);
    const QTextBlockFormat f = block.blockFormat();
    out.box = QRectF(QPointF(out.origin.x() + f.leftMargin(), out.origin.y() + first.y()),
                     QPointF(out.origin.x() + tl->boundingRect().right(), out.origin.y() + last.y() + last.height()));
    return true;
}

// The frame or table cell a block stands in: paragraphs of one run of borders share it.
std::tuple<const void *, int, int> containerOf(const QTextBlock &block)
{
    const QTextCursor c(block);
    if (const QTextTable *t = c.currentTable()) {
        const QTextTableCell cell = t->cellAt(c);
        return {t, cell.row(), cell.column()};
    }
    return {c.currentFrame(), -1, -1};
}

} // namespace

struct TRichEdit::Decorations
{
    struct Bordered
    {
        Placed placed;
        rtf::ParagraphBorders borders;
        bool first = true, last = true; // of the run of paragraphs with the same borders
        double nextTop = 0;             // where the next one's box starts, when it is not last
    };
    std::vector<Bordered> bordered;
    std::vector<Placed> items;
};

const rtf::ParagraphBorders &TRichEdit::bordersOf(const QTextBlockFormat &format) const
{
    static const rtf::ParagraphBorders none;
    if (!format.hasProperty(rtf::KeptParagraphProperty))
        return none;
    const QByteArray words = format.property(rtf::KeptParagraphProperty).toByteArray();
    auto it = m_borders.constFind(words);
    if (it == m_borders.constEnd()) {
        if (m_borders.size() > 256)
            m_borders.clear();
        it = m_borders.insert(words, rtf::paragraphBorders(words));
    }
    return *it;
}

TRichEdit::Decorations TRichEdit::decorations(const QRectF &area) const
{
    Decorations d;
    const QTextDocument *doc = document();
    const QAbstractTextDocumentLayout *layout = doc->documentLayout();
    // Only the paragraphs that draw something are placed: asking a layout where a paragraph is
    // may lay it out, and the editor's own layout lays out no more than it shows.
    const int top = layout->hitTest(area.topLeft(), Qt::FuzzyHit);
    const int bottom = layout->hitTest(area.bottomLeft(), Qt::FuzzyHit);
    QTextBlock b = top >= 0 ? doc->findBlock(top) : doc->begin();
    const QTextBlock last = bottom >= 0 ? doc->findBlock(bottom) : doc->lastBlock();
    // A paragraph just outside the area may draw its border into it.
    if (b.previous().isValid())
        b = b.previous();
    const int end = last.next().isValid() ? last.next().blockNumber() : last.blockNumber();
    const auto sameBorders = [this](const QTextBlock &a, const QTextBlock &c) {
        if (!a.isValid() || !c.isValid() || !a.isVisible() || !c.isVisible())
            return false;
        const QTextBlockFormat fa = a.blockFormat(), fc = c.blockFormat();
        return fa.leftMargin() == fc.leftMargin() && fa.rightMargin() == fc.rightMargin()
            && bordersOf(fa) == bordersOf(fc) && containerOf(a) == containerOf(c);
    };
    // However small its paragraphs, the area never shows more than this many.
    for (int shown = 0; b.isValid() && b.blockNumber() <= end && shown < 20000; b = b.next(), ++shown) {
        if (!b.isVisible())
            continue;
        const QTextBlockFormat f = b.blockFormat();
        const bool item = b.textList() && f.hasProperty(QTextFormat::ListStyle)
            && f.intProperty(QTextFormat::ListStyle) == QTextListFormat::ListStyleUndefined;
        const rtf::ParagraphBorders &borders = bordersOf(f);
        const bool bordered = borders.anyBorder() || rtf::shadingColor(*doc, borders).isValid();
        Placed placed;
        if (!(item || bordered) || !place(*layout, b, placed))
            continue;
        if (item)
            d.items.push_back(placed);
        if (!bordered)
            continue;
        Decorations::Bordered run{placed, borders};
        run.first = !sameBorders(b.previous(), b);
        run.last = !sameBorders(b, b.next());
        Placed next;
        if (!run.last && place(*layout, b.next(), next))
            run.nextTop = next.box.top();
        else
            run.last = true;
        d.bordered.push_back(run);
    }
    return d;
}

void TRichEdit::paintShading(QPainter &p, const Decorations &d) const
{
    for (const Decorations::Bordered &item : d.bordered) {
        const QColor color = rtf::shadingColor(*document(), item.borders);
        if (!color.isValid())
            continue;
        const rtf::ParagraphBorders &b = item.borders;
        const QRectF &box = item.placed.box;
        const double top = item.first ? box.top() - sideSpace(b.top) : box.top();
        const double bottom = item.last ? box.bottom() + sideSpace(b.bottom) : item.nextTop;
        p.fillRect(QRectF(QPointF(box.left() - sideSpace(b.left), top), QPointF(box.right() + sideSpace(b.right), bottom)),
                   color);
    }
}

void TRichEdit::paintBorders(QPainter &p, const Decorations &d) const
{
    const double rightEdge = std::max<double>(document()->size().width(), viewport()->width()) - 1;
    for (const Decorations::Bordered &item : d.bordered) {
        const rtf::ParagraphBorders &b = item.borders;
        const QRectF &box = item.placed.box;
        const auto colorOf = [&](const rtf::BorderSide &s) {
            const QColor c = rtf::documentColor(*document(), s.color);
            return c.isValid() ? c : palette().color(QPalette::Text);
        };
        // Outside the box by their spacing, as Word draws them, but never out of the area.
        double left = box.left() - sideSpace(b.left) - sideWidth(b.left);
        left = std::max(0.0, left);
        double right = box.right() + sideSpace(b.right);
        right = std::min(rightEdge - sideWidth(b.right) + 1, right);
        const double top = item.first ? box.top() - sideSpace(b.top) - sideWidth(b.top) : box.top();
        const double bottom = item.last ? box.bottom() + sideSpace(b.bottom) + sideWidth(b.bottom) : item.nextTop;
        const double outerRight = right + sideWidth(b.right);
        if (item.first)
            drawSide(p, b.top, QRectF(left, top, outerRight - left, sideWidth(b.top)), colorOf(b.top));
        if (item.last)
            drawSide(p, b.bottom, QRectF(left, bottom - sideWidth(b.bottom), outerRight - left, sideWidth(b.bottom)),
                     colorOf(b.bottom));
        else if (b.between.style)
            drawSide(p, b.between,
                     QRectF(left, (box.bottom() + item.nextTop - sideWidth(b.between)) / 2, outerRight - left,
                            sideWidth(b.between)),
                     colorOf(b.between));
        drawSide(p, b.left, QRectF(left, top, sideWidth(b.left), bottom - top), colorOf(b.left));
        drawSide(p, b.right, QRectF(right, top, sideWidth(b.right), bottom - top), colorOf(b.right));
    }
}

void TRichEdit::paintListMarkers(QPainter &p, const Decorations &d) const
{
    for (const Placed &item : d.items) {
        const QString marker = rtf::listMarker(item.block);
        if (marker.isEmpty())
            continue;
        m_markersDrawn.append({item.block.blockNumber(), marker});
        // The marker in the formatting its item starts with, as Qt's layout draws one.
        const QTextCharFormat cf = QTextCursor(item.block).charFormat();
        const QFont font = cf.font().resolve(document()->defaultFont());
        const QFontMetricsF metrics(font, viewport());
        const QTextLine first = item.block.layout()->lineAt(0);
        const QTextBlockFormat f = item.block.blockFormat();
        const double textStart = item.origin.x() + first.x();
        const double width = metrics.horizontalAdvance(marker);
        double x = item.origin.x() + f.leftMargin() + px(f.intProperty(rtf::ListFirstIndentProperty));
        // A marker wider than the room before the text ends a space before it.
        if (x + width > textStart)
            x = textStart - metrics.horizontalAdvance(u' ') - width;
        QColor color = cf.foreground().style() == Qt::SolidPattern ? cf.foreground().color() : QColor();
        if (!color.isValid())
            color = palette().color(QPalette::Text);
        p.setPen(color);
        p.setFont(font);
        p.drawText(QPointF(x, item.origin.y() + first.y() + first.ascent()), marker);
    }
}

void TRichEdit::paintEvent(QPaintEvent *event)
{
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF area = QRectF(event->rect()).translated(offset);
    const Decorations d = decorations(area);
    m_markersDrawn.clear();
    const bool any = !d.bordered.empty() || !d.items.empty();
    if (!d.bordered.empty()) {
        QPainter p(viewport());
        p.translate(-offset);
        p.setClipRect(area);
        paintShading(p, d);
    }
    QTextEdit::paintEvent(event);
    if (any) {
        QPainter p(viewport());
        p.translate(-offset);
        p.setClipRect(area);
        p.setRenderHint(QPainter::TextAntialiasing);
        paintBorders(p, d);
        paintListMarkers(p, d);
    }
    m_decorated = any;
}
