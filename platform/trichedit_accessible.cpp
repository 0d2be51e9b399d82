#include "platform/trichedit_accessible.h"
#include "platform/trichedit.h"
#include "platform/trichedit_layout.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace richedit {

namespace {

// Set while Qt's own interface of an area is made, so that the factory below stays out of it.
bool makingQtsOwn = false;

// Qt's interface of the editing area, but for what it finds in QTextBlock::layout(): the line
// at an offset, and a character's rectangle. Those are found in the area's layout when the
// offset is in a paragraph laid out in pieces; everything else is Qt's interface's answer.
class EditAccessible : public QAccessibleInterface, public QAccessibleTextInterface
{
public:
    EditAccessible(TRichEdit *edit, QAccessibleInterface *qt) : m_edit(edit), m_qt(qt), m_qtId(QAccessible::uniqueId(qt))
    {
    }
    ~EditAccessible() override
    {
        // Qt's interface is kept by Qt's cache under an id of its own; it goes with this one.
        if (QAccessible::accessibleInterface(m_qtId) == m_qt)
            QAccessible::deleteAccessibleInterface(m_qtId);
    }

    bool isValid() const override { return m_qt->isValid(); }
    QObject *object() const override { return m_qt->object(); }
    QWindow *window() const override { return m_qt->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_qt->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_qt->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_qt->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_qt->parent(); }
    QAccessibleInterface *child(int index) const override { return m_qt->child(index); }
    int childCount() const override { return m_qt->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_qt->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return m_qt->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_qt->setText(t, text); }
    QRect rect() const override { return m_qt->rect(); }
    QAccessible::Role role() const override { return m_qt->role(); }
    QAccessible::State state() const override { return m_qt->state(); }
    QColor foregroundColor() const override { return m_qt->foregroundColor(); }
    QColor backgroundColor() const override { return m_qt->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && qt())
            return static_cast<QAccessibleTextInterface *>(this);
        return m_qt->interface_cast(type);
    }

    void selection(int index, int *start, int *end) const override { qt()->selection(index, start, end); }
    int selectionCount() const override { return qt()->selectionCount(); }
    void addSelection(int start, int end) override { qt()->addSelection(start, end); }
    void removeSelection(int index) override { qt()->removeSelection(index); }
    void setSelection(int index, int start, int end) override { qt()->setSelection(index, start, end); }
    int cursorPosition() const override { return qt()->cursorPosition(); }
    void setCursorPosition(int position) override { qt()->setCursorPosition(position); }
    QString text(int start, int end) const override { return qt()->text(start, end); }
    int characterCount() const override { return qt()->characterCount(); }
    int offsetAtPoint(const QPoint &point) const override { return qt()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { qt()->scrollToSubstring(start, end); }
    QString attributes(int offset, int *start, int *end) const override { return qt()->attributes(offset, start, end); }

    // As Qt's interface answers from the line's own bounds, by lines of the area's layout.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (type != QAccessible::LineBoundary || !inPieces(offset))
            return qt()->textBeforeOffset(offset, type, start, end);
        const auto line = lineAround(lineAround(offset).first - 1);
        *start = line.first;
        *end = line.second;
        return text(line.first, line.second);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (type != QAccessible::LineBoundary || !inPieces(offset))
            return qt()->textAfterOffset(offset, type, start, end);
        const auto line = lineAround(lineAround(offset).second);
        *start = line.first;
        *end = line.second;
        return text(line.first, line.second);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (type != QAccessible::LineBoundary || !inPieces(offset))
            return qt()->textAtOffset(offset, type, start, end);
        const auto line = lineAround(offset);
        *start = line.first;
        *end = line.second;
        return text(line.first, line.second);
    }

    QRect characterRect(int offset) const override
    {
        if (!inPieces(offset))
            return qt()->characterRect(offset);
        // The character's advance and the height of its font, on its line's baseline.
        const LazyTextLayout *layout = lazy();
        const QTextBlock block = m_edit->document()->findBlock(offset);
        const int rel = offset - block.position();
        const int index = layout->lineIndex(block, rel);
        int lineOffset = 0;
        QPointF origin;
        const QTextLine line = layout->lineAt(block, index, &lineOffset, &origin);
        if (!line.isValid())
            return QRect();
        const qreal x = line.cursorToX(rel - lineOffset);
        QTextCharFormat format = block.charFormat();
        QTextBlock::iterator it = block.begin();
        if (!it.atEnd()) {
            while (!it.atEnd() && !it.fragment().contains(offset))
                ++it;
            // The paragraph's end has the format of the character before it.
            if (it.atEnd())
                --it;
            format = it.fragment().charFormat();
        }
        const QFontMetrics metrics(format.font());
        const QString character = text(offset, offset + 1);
        QRect r;
        if (!character.isEmpty()) {
            const int height = metrics.height();
            r = QRect(int(origin.x() + x), int(origin.y() + line.y() + line.ascent() + metrics.descent() - height),
                      metrics.horizontalAdvance(character), height);
            r.moveTo(m_edit->viewport()->mapToGlobal(r.topLeft()));
        }
        return r.translated(-m_edit->horizontalScrollBar()->sliderPosition(), -m_edit->verticalScrollBar()->sliderPosition());
    }

private:
    QAccessibleTextInterface *qt() const { return m_qt->textInterface(); }
    LazyTextLayout *lazy() const { return qobject_cast<LazyTextLayout *>(m_edit->document()->documentLayout()); }

    bool inPieces(int offset) const
    {
        const LazyTextLayout *layout = lazy();
        return layout && layout->hasPieces() && offset >= 0 && offset < m_edit->document()->characterCount()
            && layout->inPieces(offset);
    }

    // Where the line holding offset starts and ends, as the area's Home and End go there.
    std::pair<int, int> lineAround(int offset) const
    {
        if (inPieces(offset))
            return {lazy()->lineEdge(offset, false), lazy()->lineEdge(offset, true)};
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(std::clamp(offset, 0, m_edit->document()->characterCount() - 1));
        const QPair<int, int> line = QAccessible::qAccessibleTextBoundaryHelper(cursor, QAccessible::LineBoundary);
        return {line.first, line.second};
    }

    TRichEdit *m_edit;
    QAccessibleInterface *m_qt;
    QAccessible::Id m_qtId;
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (makingQtsOwn || className != QLatin1String(TRichEdit::staticMetaObject.className()))
        return nullptr;
    auto *edit = qobject_cast<TRichEdit *>(object);
    if (!edit)
        return nullptr;
    makingQtsOwn = true;
    QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(object);
    makingQtsOwn = false;
    if (!qt)
        return nullptr;
    return new EditAccessible(edit, qt);
}

} // namespace

void installAccessibleLines(TRichEdit *edit)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(accessibleFactory);
    }
    // An interface made while the area was being built, before it was one, is Qt's alone.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
    if (iface && !dynamic_cast<EditAccessible *>(iface)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        QAccessible::queryAccessibleInterface(edit);
    }
}

} // namespace richedit
