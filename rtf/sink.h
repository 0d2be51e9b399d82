#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

#include <vector>

namespace rtf {

/// A font of the file's font table. Entries never move while a document is read, so styles
/// refer to them by address.
struct FontInfo
{
    QString name;
    int charset = 1;  ///< \fcharset; 1 (default charset) when the entry names none
    int codePage = 0; ///< what its 8-bit text is decoded with; 0 = the document's code page
    int pitch = 0;    ///< \fprq
};

/// The character formatting of a piece of text: all of it, with RTF's defaults where the file
/// sets nothing.
struct CharStyle
{
    const FontInfo *font = nullptr; ///< nullptr: the font table has no such font, so no face of its own
    int size = 24;                  ///< half-points (RTF's default is 12 pt); 0: no size of its own
    QRgb foreground = 0;
    QRgb background = 0;
    bool hasForeground = false;     ///< false: automatic colour
    bool hasBackground = false;     ///< false: no highlight
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    quint8 underline = 0;           ///< a QTextCharFormat::UnderlineStyle
    quint8 valign = 0;              ///< a QTextCharFormat::VerticalAlignment

    bool operator==(const CharStyle &) const = default;
};

/// The formatting of a paragraph; lengths in twips as the file gives them.
struct ParaStyle
{
    enum Align : quint8 { Left, Center, Right, Justify };

    quint8 align = Left;
    bool lineMultiple = false;              ///< \slmult1: lineSpacing is in 240ths of a line
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0;                    ///< \sl: 0 single, > 0 at least, < 0 exactly
    const std::vector<int> *tabs = nullptr; ///< interned by the reader, so equal lists compare equal

    bool operator==(const ParaStyle &) const = default;
};

/// What the reader tells the document it builds, in reading order.
class Sink
{
public:
    virtual ~Sink() = default;

    /// Text in the current paragraph; it may contain U+2028 (line break) and '\t'.
    virtual void text(QStringView text, const CharStyle &style) = 0;

    /// Ends the current paragraph, which takes para. With ifNotEmpty set, a paragraph that has
    /// no text yet is left open instead (a page or section break right after \par).
    virtual void paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty = false) = 0;

    /// The input is over; an unended last paragraph takes para.
    virtual void finish(const ParaStyle &para) = 0;
};

} // namespace rtf
