#pragma once

// The editing area: a rich-text edit over a QTextDocument, with the properties the windows use.

#include "platform/tcolor.h"
#include "platform/tfont.h"
#include "rtf/document.h"

#include <QHash>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>

class TRichEdit;

/// The text attributes of a rich edit's selection. Setting one changes only that attribute of the
/// selected characters; with an empty selection it applies to what is typed next at the caret.
class TTextAttributes
{
public:
    explicit TTextAttributes(TRichEdit &edit) : m_edit(edit) {}
    /// The colour of the selection's first character (or of the caret's format).
    TColor Color() const;
    void setColor(TColor color);

private:
    TRichEdit &m_edit;
};

/// The lines of a rich edit, as loaded from and saved to files.
class TRichEditStrings
{
public:
    explicit TRichEditStrings(TRichEdit &edit) : m_edit(edit) {}
    /// Replaces the whole content with the file's, read as RTF or else as plain text. The content
    /// changes only once the file has been read whole; a long file's beginning shows meanwhile
    /// (TRichEdit::showFirstPart()), and what showed before comes back when reading fails. Throws EFOpenError when the file can't be
    /// opened, EReadError ("Failed to Load Stream") when it can't be read.
    void LoadFromFile(const QString &fileName);
    /// Writes the whole content as RTF. The file is replaced only once everything is written.
    /// Throws EFCreateError when the file can't be created, EWriteError ("Failed to Save Stream")
    /// when writing fails; the previous file is then left as it was.
    void SaveToFile(const QString &fileName);

private:
    TRichEdit &m_edit;
};

/// The document a rich edit shows. It shows what it holds and nothing else: a picture's image
/// comes from its own resources, which the RTF reader fills, and never from a file or an
/// address, whatever the picture's name says (QTextDocument's own loadResource() reads files).
class TRichEditDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

class TRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);
    ~TRichEdit() override;

    TRichEditStrings &Lines() { return m_lines; }
    TTextAttributes &SelAttributes() { return m_selAttributes; }

    /// The area's font: its default character format.
    const TFont &Font() const { return m_font; }
    /// Makes font the area's default character format (colour, face, charset, style, size, pitch).
    /// Each character keeps the properties it carries of its own and takes every other one from
    /// the new font at once: text with no formatting of its own (typed text, plain text, the text
    /// of a new document) shows the whole new font; a colour given to a selection, or a face, size
    /// or style read from an RTF file, stays on the characters that have it. The font's colour is
    /// the colour of text without a colour of its own, and its underline and strike-out apply to
    /// text that sets neither. writeOptions() hands the font to the writer, so a saved document
    /// carries each character's effective format and opens looking the same.
    void setFont(const TFont &font);

    /// The background colour of the whole area; it belongs to the area, not to the document.
    TColor Color() const { return m_color; }
    void setColor(TColor color);

    /// The whole text as plain text (paragraphs separated by "\n").
    QString Text() const;
    /// Replaces the whole content with text, which takes the area's font.
    void setText(const QString &text);

    /// Replaces the whole content with doc's, keeping the area's font and background.
    void replaceDocument(std::unique_ptr<QTextDocument> doc);
    /// While a document is read: shows a copy of part, its beginning, painted at once and until
    /// replaceDocument() or dropFirstPart(). Nothing but this paint happens meanwhile (no event
    /// is handled), so that the copy is never edited, saved or read back. Only a visible area
    /// shows one, and only one without text boxes (paragraphs, tables, lists and pictures), which
    /// looks as the whole document will.
    void showFirstPart(const QTextDocument &part);
    /// The document shown before showFirstPart() comes back, with its caret and scrolling (the
    /// read failed). Nothing when no part is shown.
    void dropFirstPart();
    /// At least the characters that fill the area, however small the font.
    qsizetype firstScreenCharacters() const;
    /// What the RTF writer needs to know of the area's font.
    rtf::WriteOptions writeOptions() const;
    /// The list markers the last paint drew, in the document's order, each with its paragraph's
    /// block number.
    const QList<std::pair<int, QString>> &markersDrawn() const { return m_markersDrawn; }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    /// Draws the document, with the shading of its paragraphs under it and their borders and
    /// list markers over it (trichedit_paint.cpp).
    void paintEvent(QPaintEvent *event) override;

    /// A copy or a drag of the selection offers it as RTF ("text/rtf" and "application/rtf"),
    /// written as Save writes it (each character's effective format, the area's font included),
    /// as HTML carrying the same formatting, and as plain text.
    /// The X11 primary selection, which every change of the selection by mouse or keyboard
    /// offers, is made only when a program asks for it.
    QMimeData *createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    /// Whether a paste or a drop of source inserts anything: RTF, HTML or text does, unless
    /// source names local files (a file dragged from a file manager), which are refused whole.
    bool canInsertFromMimeData(const QMimeData *source) const override;
    /// Inserts source at the caret, replacing the selection, as one undo step: its RTF, read by
    /// the RTF reader, else its HTML, else its plain text. HTML keeps only what a document
    /// written and read back as RTF keeps; nothing it refers to (an image's file or address, a
    /// style sheet) is loaded.
    void insertFromMimeData(const QMimeData *source) override;

private:
    /// The data of a copy or a drag of cursor's selection.
    QMimeData *mimeDataOf(const QTextCursor &cursor) const;
    void applyDocumentDefaults(QTextDocument &doc) const;
    /// Gives doc the layout that keeps big documents responsive, unless it holds what only Qt's
    /// own layout lays out.
    void installLayout(QTextDocument &doc);
    /// Takes back what installLayout hooked into the area, while this is still a TRichEdit.
    void releaseLayout();

    // trichedit_paint.cpp: what is drawn around the paragraphs in sight.
    struct Decorations;
    Decorations decorations(const QRectF &area) const;
    const rtf::ParagraphBorders &bordersOf(const QTextBlockFormat &format) const;
    void paintShading(QPainter &painter, const Decorations &decorations) const;
    void paintBorders(QPainter &painter, const Decorations &decorations) const;
    void paintListMarkers(QPainter &painter, const Decorations &decorations) const;
    mutable QHash<QByteArray, rtf::ParagraphBorders> m_borders;
    // Whether the last paint drew any of it: a change then repaints all in sight, as a list's
    // numbers and a run of bordered paragraphs reach beyond the paragraph changed.
    bool m_decorated = false;
    mutable QList<std::pair<int, QString>> m_markersDrawn;

    TRichEditStrings m_lines{*this};
    TTextAttributes m_selAttributes{*this};
    TFont m_font;
    TColor m_color = clWindow;
    // Set while a key or a mouse button is handled: a selection made then goes to the X11
    // primary selection, not to the clipboard.
    bool m_selecting = false;
    // While a document is read, the copy of its beginning that is shown, and what was shown before.
    QPointer<QTextDocument> m_firstPart;
    QPointer<QTextDocument> m_beforeFirstPart;
    QTextCursor m_cursorBeforeFirstPart;
    int m_scrollBeforeFirstPart = 0;

    friend class SelectionMimeData;
};
