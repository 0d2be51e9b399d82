#include "platform/trichedit.h"

#include <algorithm>
#include <utility>

#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTextDocument>

QVariant TRichEditDocument::loadResource(int, const QUrl &)
{
    return {};
}

TRichEdit::TRichEdit(QWidget *parent) : QTextEdit(parent)
{
    setDocument(new TRichEditDocument(this));
    setAcceptRichText(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A word wider than the area breaks at its edge instead of running out of sight.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // The edit paints its selection with the Inactive group's colours while it lacks the focus;
    // with no brush there the selection is not painted at all and every character keeps its own
    // colour.
    QPalette p = palette();
    p.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush());
    p.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush());
    QTextEdit::setPalette(p);
    setFont(m_font);
    setColor(m_color);
    installLayout(*document());
    document()->clearUndoRedoStacks();
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_decorated)
            viewport()->update();
    });
}

void TRichEdit::focusOutEvent(QFocusEvent *event)
{
    // A menu or context menu opening over the area leaves it the focus widget; the selection
    // stays in sight while the menu is open, as the commands in it act on it.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    QTextEdit::focusOutEvent(event);
}

TRichEdit::~TRichEdit()
{
    // QTextEdit's and QWidget's destructors still send events and signals (the viewport's and
    // the other children's destruction) after this body; nothing of ours may answer them then.
    disconnect(this, &QTextEdit::textChanged, this, nullptr);
    releaseLayout();
}

void TRichEdit::setColor(TColor color)
{
    m_color = color;
    QPalette p = palette();
    const QColor c = toQColor(color, p);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, c);
    QTextEdit::setPalette(p);
}

QString TRichEdit::Text() const
{
    return toPlainText();
}

void TRichEdit::setText(const QString &text)
{
    auto doc = std::make_unique<TRichEditDocument>();
    doc->setPlainText(text);
    replaceDocument(std::move(doc));
}

void TRichEdit::applyDocumentDefaults(QTextDocument &doc) const
{
    doc.setDefaultFont(m_font.toQFont());
    // Setting the margin is an undoable edit of the root frame, even to the value it has.
    if (doc.documentMargin() != 1)
        doc.setDocumentMargin(1);
}

void TRichEdit::replaceDocument(std::unique_ptr<QTextDocument> doc)
{
    // The edit deletes its own first document itself when it is replaced; only ours are left
    // to delete here.
    QPointer<QTextDocument> old = m_firstPart ? m_beforeFirstPart : QPointer<QTextDocument>(document());
    QPointer<QTextDocument> part = std::exchange(m_firstPart, nullptr);
    m_beforeFirstPart = nullptr;
    m_cursorBeforeFirstPart = QTextCursor();
    applyDocumentDefaults(*doc);
    installLayout(*doc);
    doc->clearUndoRedoStacks();
    doc->setParent(this);
    setDocument(doc.release());
    setCurrentCharFormat(QTextCharFormat());
    if (old && old->parent() == this)
        delete old;
    delete part;
}

qsizetype TRichEdit::firstScreenCharacters() const
{
    // Characters of 3 by 6 pixels, smaller than the smallest font anyone reads.
    const QSize size = viewport()->size();
    return qsizetype(qMax(size.width(), 1) / 3 + 1) * (qMax(size.height(), 1) / 6 + 1);
}

namespace {

// Whether every frame in frame is a table's.
bool onlyTables(const QTextFrame &frame)
{
    const QList<QTextFrame *> frames = frame.childFrames();
    return std::all_of(frames.begin(), frames.end(),
                       [](const QTextFrame *f) { return qobject_cast<const QTextTable *>(f) && onlyTables(*f); });
}

} // namespace

void TRichEdit::showFirstPart(const QTextDocument &part)
{
    // Text boxes, which may float, are left to the whole document.
    if (!isVisible() || !document() || document()->parent() != this || !onlyTables(*part.rootFrame()))
        return;
    // A copy as QTextDocument::clone() makes it, of our own kind of document, with the pictures.
    auto copy = std::make_unique<TRichEditDocument>();
    copy->setUndoRedoEnabled(false);
    rtf::copyPictures(part, *copy);
    QTextCursor(copy.get()).insertFragment(QTextDocumentFragment(&part));
    copy->rootFrame()->setFrameFormat(part.rootFrame()->frameFormat());
    applyDocumentDefaults(*copy);
    installLayout(*copy);
    copy->setParent(this);
    if (!m_firstPart) {
        m_beforeFirstPart = document();
        m_cursorBeforeFirstPart = textCursor();
        m_scrollBeforeFirstPart = verticalScrollBar()->value();
    }
    QPointer<QTextDocument> shownBefore = std::exchange(m_firstPart, copy.release());
    setDocument(m_firstPart);
    delete shownBefore;
    // The whole window: where a dialog closed just before uncovered it is painted too, as no
    // event is handled until the document is in place.
    window()->repaint();
}

void TRichEdit::dropFirstPart()
{
    if (!m_firstPart)
        return;
    QPointer<QTextDocument> part = std::exchange(m_firstPart, nullptr);
    if (m_beforeFirstPart) {
        setDocument(m_beforeFirstPart);
        setTextCursor(m_cursorBeforeFirstPart);
        verticalScrollBar()->setValue(m_scrollBeforeFirstPart);
    }
    m_beforeFirstPart = nullptr;
    m_cursorBeforeFirstPart = QTextCursor();
    delete part;
}
