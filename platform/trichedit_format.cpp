#include "platform/trichedit.h"

#include <QTextCursor>
#include <QTextDocument>

void TRichEdit::setFont(const TFont &font)
{
    m_font = font;
    QPalette p = palette();
    const QColor text = toQColor(font.Color, p);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, text);
    QTextEdit::setPalette(p);
    // QTextEdit copies its widget font into the document's default font on every font change, so
    // the widget font must be ours too, or a font inherited from the window would replace it.
    QTextEdit::setFont(font.toQFont());
    applyDocumentDefaults(*document());
}

TColor TTextAttributes::Color() const
{
    QTextCharFormat f = m_edit.currentCharFormat();
    const QTextCursor cursor = m_edit.textCursor();
    if (cursor.hasSelection()) {
        QTextCursor first(m_edit.document());
        first.setPosition(cursor.selectionStart() + 1);
        f = first.charFormat();
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        return fromQColor(f.foreground().color());
    return m_edit.Font().Color;
}

void TTextAttributes::setColor(TColor color)
{
    QTextCharFormat f;
    f.setForeground(toQColor(color));
    m_edit.mergeCurrentCharFormat(f);
}

rtf::WriteOptions TRichEdit::writeOptions() const
{
    rtf::WriteOptions o;
    o.defaultFont = m_font.toQFont();
    if (!isSystemColor(m_font.Color))
        o.defaultColor = toQColor(m_font.Color);
    o.defaultCharset = m_font.Charset;
    return o;
}
