#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <tuple>
#include <utility>
#include <span>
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
    QString alt;      ///< \falt: the face to use where this one is not installed
    quint8 family = 0; ///< \fnil 0, \froman 1, \fswiss 2, \fmodern 3, \fscript 4, \fdecor 5, \ftech 6, \fbidi 7
    /// What the text is drawn in: the name first, as the file gives it, then installed faces to
    /// fall back on (fontFallbacks()); filled when the entry is read.
    QStringList families;
};

/// The faces font's text is drawn in: its name, then the installed faces it falls back on, in
/// this order: the face itself where it is installed under another name, its \falt, its name
/// and its \falt without a script suffix ("Times New Roman CYR", "Arial Cyr", "... CE"), the
/// installed face of its family (\froman serif, \fswiss sans, \fmodern monospace, \fscript,
/// \fdecor). The Symbol font, whose text is read as Unicode, falls back on a serif text face.
QStringList fontFallbacks(const FontInfo &font);

/// A field whose result text is being read. Entries never move while a document is read, so
/// styles refer to them by address.
struct FieldInfo
{
    int id = 0;              ///< a number of its own in the document
    QString instruction;     ///< the text of its \fldinst, as it stands
    QString words;           ///< its own words as written: "\fldlock", "\flddirty" ...
    QString href;            ///< the address of a HYPERLINK field, or of the nearest one around it
    const FieldInfo *outer = nullptr; ///< the field whose result this one is part of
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
    const FieldInfo *field = nullptr; ///< the innermost field whose result the text is
    quint8 underlineKind = 0;       ///< an index in underlineKinds(): the file's own word, 0: none
    bool doubleStrike = false;      ///< \striked1
    /// Character words kept as they are, interned by the reader: equal ones are one object while
    /// the reader's set of them holds it (see Interned), and each lives as long as a style has it.
    std::shared_ptr<const QByteArray> kept;
    const struct KeptAnchor *anchor = nullptr; ///< inside a table only: what stands after this run's first character

    bool operator==(const CharStyle &) const = default;
};

/// One level of a list as the paragraphs in it are numbered.
struct ListStyle
{
    enum Kind : quint8 { Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman, Bullet, None };
    int list = 0;      ///< \ls, or a number below 0 for the older \pn numbering
    int level = 0;     ///< \ilvl
    quint8 kind = Decimal;
    int start = 1;     ///< \levelstartat, \pnstart
    QString prefix;    ///< the marker's text before the number (or the bullet itself)
    QString suffix;    ///< and after it
    bool restart = true; ///< numbering starts again after an item of a level above
    /// The marker's text from its first number to its last, each number a character 0 ... 8
    /// naming its level ("\x00.\x01" for "2.1"), when it shows another level's number; else empty.
    QString numbers;
    bool numbered = true; ///< the level's text has a place for a number (or it is a bullet)

    bool operator<(const ListStyle &o) const
    {
        return std::tie(list, level, kind, start, prefix, suffix, restart, numbers, numbered)
            < std::tie(o.list, o.level, o.kind, o.start, o.prefix, o.suffix, o.restart, o.numbers, o.numbered);
    }
};

/// A tab stop as the file gives it (\tx or \tb with the words before it).
struct TabStop
{
    enum Kind : quint8 { Left, Center, Right, Decimal, Bar };
    enum Leader : quint8 { NoLeader, Dot, Hyphen, Underline, Thick, Equal, MiddleDot };

    int position = 0; ///< twips
    quint8 kind = Left;
    quint8 leader = NoLeader;

    auto operator<=>(const TabStop &) const = default;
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
    quint8 nestLevel = 0;                   ///< \intbl, \itap: the table depth of the paragraph; 0 outside tables
    quint8 listLevel = 0;                   ///< \ilvl
    int listNumber = 0;                     ///< \ls; 0: none
    const ListStyle *list = nullptr;        ///< the list the paragraph is an item of, interned by the reader
    std::shared_ptr<const std::vector<TabStop>> tabs; ///< interned by the reader, as CharStyle::kept
    bool pageBreakBefore = false;           ///< \pagebb
    enum Break : quint8 { NoBreak, PageBreak, ColumnBreak };
    quint8 breakBefore = NoBreak;           ///< a \page or \column ended the paragraph before it
    std::shared_ptr<const QByteArray> kept; ///< paragraph words kept as they are, interned likewise

    bool operator==(const ParaStyle &) const = default;
};

/// A \pict group as the file gives it.
struct Picture
{
    QByteArray kind;   ///< the word naming its format, without its parameter: "pngblip", "wmetafile" ...
    QByteArray words;  ///< every word and nested group of the group but its data, as written
    QByteArray data;   ///< the picture's own bytes, from hex or \bin
    int width = 0;     ///< \picw: pixels for a bitmap, 0.01 mm for a metafile
    int height = 0;    ///< \pich
    int goalWidth = 0; ///< \picwgoal, twips; 0: none
    int goalHeight = 0;
    int scaleX = 100;  ///< \picscalex, per cent
    int scaleY = 100;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0; ///< \piccrop*, twips
};

/// One side of a cell's border (\clbrdrt ... and the \brdr words after it).
struct CellBorder
{
    quint8 style = 0;   ///< 0 none, 1 single, 2 double, 3 dotted, 4 dashed, 5 thick
    int width = 0;      ///< \brdrw, twips
    QRgb color = 0;
    bool hasColor = false;
    bool operator==(const CellBorder &) const = default;
};

/// A cell of a row's definition, as \trowd ... \cellx gives it.
struct CellDef
{
    enum Merge : quint8 { NoMerge, First, Merged };
    int right = 0;          ///< \cellx: its right edge from the row's left, twips
    quint8 hmerge = NoMerge; ///< \clmgf, \clmrg
    quint8 vmerge = NoMerge; ///< \clvmgf, \clvmrg
    quint8 valign = 0;      ///< 0 top, 1 centre, 2 bottom (\clvertalt ...)
    bool hasBackground = false;
    QRgb background = 0;    ///< \clcbpat
    CellBorder borders[4];  ///< top, left, bottom, right
};

/// A row's definition: \trowd and what follows it up to the row's cells.
struct RowDef
{
    enum Align : quint8 { Left, Center, Right };
    int left = 0;         ///< \trleft, twips
    int gap = 0;          ///< \trgaph: half the space between cells, twips
    quint8 align = Left;  ///< \trql, \trqc, \trqr
    bool header = false;  ///< \trhdr
    std::vector<CellDef> cells;
};

struct TableData;

/// A paragraph inside a cell, or a table nested in the cell (then nested is set).
struct CellBlock
{
    ParaStyle para;
    CharStyle mark; ///< the format of the paragraph's mark
    std::vector<std::pair<QString, CharStyle>> runs;
    std::vector<Picture> pictures; ///< one for each U+FFFC of the runs, in order
    QByteArray lead; ///< RTF kept as it stood before the paragraph's first character
    std::unique_ptr<TableData> nested;
};

struct TableCell
{
    std::vector<CellBlock> blocks;
};

struct TableRow
{
    RowDef def;
    std::vector<TableCell> cells;
};

/// A table as the file gives it: rows one after another, each with its own definition.
struct TableData
{
    std::vector<TableRow> rows;
};

/// What a table's recorder keeps at a character of a cell (see document.h): the note mark the
/// run starts with, and the RTF kept after its first character. The reader owns it.
struct KeptAnchor
{
    QString noteMark;
    QByteArray after;
    int serial = 0; ///< its own in the document, so that two alike never merge
};

/// The underline words Qt draws as another underline, by CharStyle::underlineKind (0 is none).
struct UnderlineKind
{
    const char *word;
    quint8 shown; ///< the QTextCharFormat::UnderlineStyle drawn for it
};
std::span<const UnderlineKind> underlineKinds();

/// What of the document's own the reader keeps as it was (see document.h).
struct KeptDocument
{
    struct Font
    {
        int number;
        QString name;
        int charset;
        int pitch;
    };
    struct Color
    {
        QRgb rgb;
        bool automatic;
    };
    QByteArray rtf;           ///< groups and words of the document's own, in their order
    QByteArray fontTable;     ///< what the font table holds between "{\fonttbl" and its "}"
    std::vector<Font> fonts;
    std::vector<Color> colors; ///< from entry 1 on, or from entry 0 where that is a colour
    int deff = 0;
    bool hasDeff = false;     ///< the file names its default font (\deff)
    int codePage = 0;         ///< what its 8-bit text is in: \ansicpg, else the code page read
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

    /// A whole table, between the paragraph that ended last and the next one.
    virtual void table(const TableData &table) = 0;

    /// The input is over; an unended last paragraph takes para.
    virtual void finish(const ParaStyle &para) = 0;

    /// A picture in the current paragraph, where the next text would go.
    virtual void picture(const Picture &picture, const CharStyle &style) = 0;
    /// A note's automatic mark (\chftn), shown as text.
    virtual void noteMark(QStringView text, const CharStyle &style) { this->text(text, style); }
    /// RTF kept as it is, which stood right after the last character given, or before the
    /// paragraph's first when it has none yet.
    virtual void keptAfter(QByteArrayView) {}
    /// RTF of the section that the next paragraph begins (or the current one, while it is empty).
    virtual void keptSection(QByteArrayView) {}
    /// The paragraph just ended ends its section too (\sect).
    virtual void sectionEnd() {}
    /// What the document keeps of its own; given once, before finish().
    virtual void keptDocument(const KeptDocument &) {}
    /// A text box (a shape with text) anchored in the current paragraph: head is the shape's RTF
    /// up to its text, "{\shp{\*\shpinst ...". Returns where the box's text goes, until
    /// endTextBox(); nullptr when this sink takes the text as its own.
    virtual Sink *beginTextBox(QByteArrayView head) { Q_UNUSED(head); return nullptr; }
    /// The box's text is over; its last paragraph, if unended, ends there with para and its mark
    /// in style. tail is the shape's RTF after its text (the rest of its \shpinst, with the "}"
    /// that closes it).
    virtual void endTextBox(const ParaStyle &para, const CharStyle &style, QByteArrayView tail)
    {
        Q_UNUSED(para);
        Q_UNUSED(style);
        Q_UNUSED(tail);
    }
};

} // namespace rtf
