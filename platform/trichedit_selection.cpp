#include "platform/trichedit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <memory>

// The primary selection of X11 as the editing area offers it: Qt hands it over on every change
// of the selection by mouse or keyboard, so it only notes what is selected, in a cursor that
// follows later edits, and makes the data when a program asks for it. Selecting all of a big
// document costs nothing until then.
class SelectionMimeData : public QMimeData
{
public:
    SelectionMimeData(const TRichEdit &edit, const QTextCursor &selection) : m_edit(&edit), m_selection(selection)
    {
    }

    QStringList formats() const override
    {
        const QMimeData *data = made();
        return data ? data->formats() : QStringList();
    }
    bool hasFormat(const QString &type) const override
    {
        const QMimeData *data = made();
        return data && data->hasFormat(type);
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        const QMimeData *data = made();
        return data && data->hasFormat(type) ? QVariant(data->data(type)) : QVariant();
    }

private:
    const QMimeData *made() const
    {
        if (!m_made) {
            m_made = true;
            if (m_edit && !m_selection.isNull() && m_selection.hasSelection())
                m_data.reset(m_edit->mimeDataOf(m_selection));
        }
        return m_data.get();
    }

    QPointer<const TRichEdit> m_edit;
    QTextCursor m_selection;
    mutable bool m_made = false;
    mutable std::unique_ptr<QMimeData> m_data;
};

QMimeData *TRichEdit::createMimeDataFromSelection() const
{
    if (m_selecting)
        return new SelectionMimeData(*this, textCursor());
    return mimeDataOf(textCursor());
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    // Copy and Cut fill the clipboard, which holds what was selected at that moment.
    const bool copies = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut);
    const bool was = m_selecting;
    m_selecting = !copies;
    // Qt's Enter in a list item takes the item's space after away (so that a list of its own
    // making has no gaps), which changes the paragraph a file gave that space: it is put back,
    // in the same undo step as the Enter.
    if (event->matches(QKeySequence::InsertParagraphSeparator) && !isReadOnly() && textCursor().currentList()) {
        QTextCursor step = textCursor();
        const QTextBlock item = document()->findBlock(step.selectionStart());
        const QVariant spaceAfter = item.blockFormat().property(QTextFormat::BlockBottomMargin);
        const int itemStart = item.position();
        step.beginEditBlock();
        QTextEdit::keyPressEvent(event);
        const QTextBlock split = textCursor().block().previous();
        if (spaceAfter.isValid() && split.isValid() && split.position() == itemStart && split.textList()
            && !split.blockFormat().hasProperty(QTextFormat::BlockBottomMargin)) {
            QTextBlockFormat f = split.blockFormat();
            f.setProperty(QTextFormat::BlockBottomMargin, spaceAfter);
            QTextCursor(split).setBlockFormat(f);
        }
        step.endEditBlock();
        ensureCursorVisible();
    } else {
        QTextEdit::keyPressEvent(event);
    }
    m_selecting = was;
}

void TRichEdit::mouseReleaseEvent(QMouseEvent *event)
{
    const bool was = m_selecting;
    m_selecting = true;
    QTextEdit::mouseReleaseEvent(event);
    m_selecting = was;
}
