#pragma once

// Reading and writing the editor's documents.
//
// A document lives in a QTextDocument. The reader and the writer agree on how RTF's properties are
// kept there, so that what one writes the other reads back unchanged:
//
// character (QTextCharFormat): text read from RTF carries all of it, with RTF's defaults where the
// file sets nothing (12 pt; bold, italic, underline, strike and super/sub stated off when off; the
// face of \deff), because an RTF file fully states its characters' formatting: a document from a
// file opens looking as it did where it was written, and the area's font ("Шрифт") restyles only
// text without formatting of its own (typed text, plain-text files, a new document). A font number
// the table lacks is \deff's font; only a face neither names is left unset, and automatic colour
// (colour 0 where the colour table leaves entry 0 empty) and no highlight stay unset too, so
// that they follow the area:
//   face        fontFamilies() = { name, then the installed faces it falls back on
//               (fontFallbacks() in sink.h) }, its RTF charset in CharsetProperty (int),
//               its pitch in PitchProperty (int, RTF \fprq: 0 default, 1 fixed, 2 variable)
//   size        fontPointSize() (RTF half-points / 2)
//   bold        fontWeight() == QFont::Bold
//   italic      fontItalic()
//   underline   fontUnderline() / underlineStyle()
//   strike      fontStrikeOut()
//   colour      foreground() as a solid QColor; no foreground property = automatic
//   highlight   background() as a solid QColor; no background property = none
//   super/sub   verticalAlignment() AlignSuperScript / AlignSubScript
//   hidden      HiddenProperty (bool): written as \v; text read from RTF never has it (hidden
//               text is kept, see below), only a table cell paragraph's mark can
// paragraph (QTextBlockFormat):
//   alignment   alignment() AlignLeft / AlignHCenter / AlignRight / AlignJustify (AbsoluteAlignment)
//   indents     leftMargin(), rightMargin(), textIndent(), in pixels at 96 dpi (twips / 15)
//   spacing     topMargin(), bottomMargin(), same unit; lineHeight() with its type
//   tabs        tabPositions(), same unit, with their kind: \tqc CenterTab, \tqr RightTab, \tqdec
//               DelimiterTab on '.'; when any stop has a leader or is a bar tab (\tb), which Qt
//               does not draw, TabStopsProperty (QList<int>) holds every stop as the file gives
//               it, three numbers each: position in twips, kind (left, centre, right, decimal,
//               bar), leader (none, \tldot, \tlhyph, \tlul, \tlth, \tleq, \tlmdot), and the
//               writer writes that in place of tabPositions()
//   breaks      \page: pageBreakPolicy() PageBreak_AlwaysBefore on the paragraph after it,
//               written as \page at that paragraph's start; \pagebb: the same policy and
//               PageBreakBeforeProperty (bool), written as \pagebb; \column: ColumnBreakProperty
//               (bool) on the paragraph after it, written as \column at its start (Qt shows no
//               columns)
// paragraph mark: the block's char format (QTextBlock::charFormat()) is the format of its own
//   paragraph mark, the formatting in effect at its \par, which sets an empty line's height; it
//   is written at the \par. An empty document's one block ends with the file unless its mark
//   has a format of its own.
// text: a paragraph is a block; \line is U+2028; \tab is '\t'.
// picture: one U+FFFC whose char format is a QTextImageFormat, with the text's character
//   formatting around it; a U+FFFC that is no picture is written as nothing.
//   name()       "listron-pict:" and a digest of what is shown: an image in the document's own
//                resources (ImageResource), put there by the reader; a picture Qt cannot draw
//                (a metafile, PICT, DIB, damaged data) is an empty box. Nothing is ever loaded
//                from a path or an address.
//   width(), height()  the size shown, in pixels at 96 dpi: the goal size (\picwgoal), else the
//                picture's own, less the cropping, times the scale
//   PictureKindProperty  (QByteArray) the word naming its format: "pngblip", "jpegblip",
//                "emfblip", "wmetafile", "macpict", "dibitmap", "wbitmap" ...
//   PictureWordsProperty (QByteArray) every word and nested group of the \pict group but its
//                data, as the file has them: written back as they are
//   PictureDataProperty  (QByteArray) the picture's own bytes, written back unchanged as hex
//   A picture in a shape (\shp, its "pib") stands inline where the shape is anchored.
// lists (QTextList; one per level of a list the file numbers, items of that level in it in order,
//       at most ListPartItems of them: Qt marks every item of a list changed whenever one joins
//       it, so the items of a longer one go into several QTextLists one after another, its
//       parts, numbered on from one to the next):
//   kind        style(): ListDecimal, ListLower/UpperAlpha, ListLower/UpperRoman, ListDisc for a
//               bullet (its character in ListBulletProperty, QString), ListStyleUndefined: none
//   marker      numberPrefix(), numberSuffix(): the level's text around its number; a marker
//               that shows the numbers of the levels above as well ("2.1.") has its text from
//               its first number to its last in ListNumbersProperty (QString), each number a
//               character 0 ... 8 naming its level (the most recent item of that level's)
//   numbering   a level goes on counting after an item of a level above (\levelnorestart1):
//               ListNoRestartProperty (bool); a numbered level whose text has no place for
//               its number shows its text alone (numberPrefix()): ListNoNumberProperty (bool)
//   list        ListNumberProperty (int): the file's \ls, below 0 for the older \pn numbering;
//               ListLevelProperty (int): \ilvl; ListStartProperty (int): the first number
//               (every part has the list's own)
//   parts       ListChainProperty (int): the same for the parts of one list and for no other
//               list of any document (a copy of a part into another document takes it along);
//               ListPartProperty (int): the part's place among them, 0 first (an emptied part
//               stays, with no items). A list with no chain has one part.
//   numbers     what Save writes and a reader counts, whatever edits did to the QTextLists: the
//               items of one \ls (of one chain where the list has none, else of the list alone)
//               in the document's order, each level numbered as the first of its lists in the
//               document says (Save writes that one's level), from its start, again after an
//               item of a level above unless it goes on; a level above with no item yet counts
//               as at its start once an item below it comes (listMarker())
//   indent()    0: the item's block has the file's margins and its first-line indent \fi in
//               ListFirstIndentProperty (int, twips), which the writer writes; the marker
//               stands at \li + \fi, drawn by the editing area (the block's QTextFormat::ListStyle
//               is ListStyleUndefined, so Qt's layout draws none; not for right-to-left items,
//               which Qt draws); the text starts at \li when the first line hangs (textIndent()
//               0), else at the first tab stop after the marker (textIndent() to it)
// tables (QTextTable, nested in a cell's QTextTableCell as the file nests them):
//   grid        one column per distinct cell edge (\cellx) of the table's rows; a cell spans
//               the columns between its edges; columnWidthConstraints() fixed, in pixels
//   merging     \clmgf/\clmrg and \clvmgf/\clvmrg cells are one spanning cell (mergeCells)
//   row         \trleft, the leftmost of the rows', where the grid starts: leftMargin(), and as
//               given (it may be negative) in RowLeftProperty (int, twips); the writer gives
//               every row that edge; \trqc/\trqr: alignment(); \trgaph: cellPadding();
//               \trhdr rows at the top: headerRowCount()
//   cell        \clcbpat: background(); \clbrdr* sides: the cell's *Border(), *BorderStyle(),
//               *BorderBrush(); \clvertalc/\clvertalb: verticalAlignment() AlignMiddle/AlignBottom
//   TableBlockProperty (bool) marks the empty block Qt keeps in front of a table where the file
//               has no paragraph of its own (at the start of the document or of a cell, between
//               two tables); while it is empty it is no paragraph of the file
// fields (\field{\*\fldinst ...}{\fldrslt ...}): the result is text of the document, and each of
//   its characters carries its field in the char format: FieldProperty, a QVariantList of the
//   fields it is the result of, outermost first, each a QVariantList {int id, QString instruction,
//   QString words}: id a number of its own in the document (two neighbouring fields with the same
//   instruction stay two), instruction the text of \fldinst as it stood, words the field's own
//   \fldlock, \flddirty, \fldedit, \fldpriv. A field inside an instruction is part of that
//   instruction's text. The writer writes each field around the characters that carry it, as they
//   are now: text typed inside a result joins its field, and deleting a whole result deletes the
//   field. A field read without a result (an empty \fldrslt) has no text to carry it: it is kept
//   as the file's RTF after the character before it (KeptAfterProperty), except SYMBOL, whose
//   character is made.
// text boxes (\shp with \shptxt, a shape by itself in the body's text, not in a table, a field,
//   a group of shapes or another box, and with no picture of its own): a QTextFrame holding the
//   box's paragraphs (tables, pictures, fields ... as anywhere), in front of the paragraph the
//   shape is anchored in, which stays one paragraph (where the shape stood after some of its
//   text, the box still comes before all of it); drawn with a border, as wide as the shape
//   (\shpright - \shpleft). Where the paragraph has none before it in its frame (at the start,
//   after a table) the empty block Qt keeps in front of the frame has TableBlockProperty.
//   TextBoxProperty (QByteArray) on the frame's format: the shape's RTF up to its text,
//   "{\shp{\*\shpinst ...", every word and property as the file has it; TextBoxEndProperty: the
//   rest of its \shpinst after the text, with the "}" that closes it; KeptEndProperty: kept RTF
//   after the box's last paragraph. The writer writes the shape at the start of the paragraph
//   after the frame (before its list marker), its \shptxt holding the box's paragraphs as they
//   are now. The shape's \shprslt (the copy for readers without shapes) is not kept: it would
//   show the text as it was.
// links: the result of a HYPERLINK field (and of the fields inside it) is an anchor:
//   isAnchor(), anchorHref() the address with its \l place as "#place". Text that is an anchor
//   without FieldProperty (from elsewhere) is written as a HYPERLINK field of its href.
//
// What the editor does not show is kept as the file's own RTF, verbatim, where it stood, and the
// writer writes it back there; nothing of it is ever text of the document (no U+FFFC stands for
// it), so editing elsewhere leaves it alone and deleting its anchor deletes it:
//   document    the root frame's format: KeptDocumentProperty, the groups and words of the
//               document's own (\info, \stylesheet, list tables, \*\themedata, \*\latentstyles,
//               \*\datastore, page size and margins, \deftab ...) in their order, written after the
//               colour table; KeptFontTableProperty and KeptFontsProperty, the file's font table
//               and its fonts, written as it was (kept groups refer to its numbers), followed by
//               the fonts the text adds;
//               KeptColorsProperty, the file's colour table likewise. Where the file's entry 0 is
//               a colour rather than automatic, the document's table still starts with the
//               automatic entry and the file's entries follow it, each a number up: its kept RTF
//               names them so (\cbpat2 is kept as \cbpat3), and a 0 that names entry 0 (\cf,
//               \brdrcf, \clcbpat) is kept as 1, where another word's 0 (\cbpat0) is none;
//               DefaultFontProperty, its \deff (none where hidden text was kept in the default
//               font before the table made that a symbol font); DocumentCodePageProperty, its
//               \ansicpg, which the writer names in turn when it is a single-byte Windows code
//               page (kept text is in it), else windows-1251. A file's \*\generator is not kept.
//               KeptEndProperty, what stood after the last paragraph (the last section's
//               words, groups after its end), written after it.
//   section     the block format of a section's first paragraph: KeptSectionProperty, the
//               section's words and groups (\sectd, columns, page setup, headers and footers),
//               written before its \pard; SectionEndProperty on the last paragraph of a section
//               that is not the last: it ends with \sect in place of \par.
//   paragraph   the block format: KeptParagraphProperty, paragraph words (\s, borders, shading,
//               \keep, \keepn, frames ...) written after the shown ones (the editing area draws
//               the borders and shading, see paragraphBorders()); KeptLeadProperty, groups
//               that stood before the paragraph's first character (a bookmark's start ...).
//   character   the char format: KeptCharProperty, character words (\cs, \lang, \caps, \expnd
//               ...) written after the shown ones in the run's group; KeptAfterProperty, groups
//               that stood right after a character (a footnote after its mark, a comment, a
//               bookmark's end): written after the first character of each run that holds the
//               same bytes, so text typed after that character moves nothing; its
//               KeptAnchorProperty, a number of its own in the document, keeps two such
//               characters with equal groups side by side apart;
//               NoteMarkProperty, the text of a note's automatic mark (\chftn) as shown, which is
//               written as \chftn where a run starts with it; UnderlineKindProperty, the word of an
//               underline Qt draws otherwise (\uldb ...), written in place of \ul while the text
//               stays underlined; DoubleStrikeProperty, \striked1 in place of \strike.
// Hidden text (\v) is not shown, so it is no text of the document either: each hidden run is
// kept after the character before it as "{\plain\v <its formatting> <its text>}" (in a symbol
// font each character as \uN, as the writer writes that font's text), inside the
// fields the character before it is not in, and a hidden paragraph mark outside tables as
// "{\pard <its paragraph's formatting>\plain\v ...\par}", so that the paragraph it ends shows
// joined to the next, as Word shows it. The same input makes the same bytes, so a document
// saved and read back keeps them unchanged. Colours are named by their numbers in the
// document's table; a hidden paragraph keeps no list.
// Kept words shown where Qt can: \caps and \scaps as the font's capitalization, \expnd and
// \expndtw as letter spacing, \charscalex as stretch, \rtlpar as the block's layout direction.
// Inside table cells the same holds for paragraph and character words and for groups after a
// character (KeptAnchorProperty comes from the table's reader there) and for groups before a
// cell paragraph's first character (one after a row's last cell goes before the next paragraph
// of the table, or the one after it); a section's words wait for the paragraph after the
// table. Not kept: Word's revision save ids (\insrsid,
// \charrsid, \pararsid ...), which name nothing but a save in Word; \fcs; the associated fonts
// of other scripts (\af, \afs, \ab, \ai, \loch, \hich, \dbch), written around every run by
// some writers, whose text is written in its own font anyway; what the document shows in
// another way (\nonshppict, an object's \objdata and its names beside the result shown). Kept
// words stop at a budget in proportion to the file's size, so memory stays within a constant
// factor of it; a kept group costs its own size.
//
// Nothing here throws or shows anything: failures come back as a Status.

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextFormat>

#include <functional>

class QTextBlock;
class QTextDocument;

namespace rtf {

/// A table cell's border properties in Qt, by side in RTF's order of \clbrdrt, l, b, r.
inline constexpr int CellBorderWidthProperty[4] = {QTextFormat::TableCellTopBorder, QTextFormat::TableCellLeftBorder,
                                                   QTextFormat::TableCellBottomBorder, QTextFormat::TableCellRightBorder};
inline constexpr int CellBorderStyleProperty[4] = {
    QTextFormat::TableCellTopBorderStyle, QTextFormat::TableCellLeftBorderStyle,
    QTextFormat::TableCellBottomBorderStyle, QTextFormat::TableCellRightBorderStyle};
inline constexpr int CellBorderBrushProperty[4] = {
    QTextFormat::TableCellTopBorderBrush, QTextFormat::TableCellLeftBorderBrush,
    QTextFormat::TableCellBottomBorderBrush, QTextFormat::TableCellRightBorderBrush};

inline constexpr int ListPartItems = 512;
inline constexpr int CharsetProperty = QTextFormat::UserProperty + 1;
inline constexpr int PitchProperty = QTextFormat::UserProperty + 2;
inline constexpr int HiddenProperty = QTextFormat::UserProperty + 3;
inline constexpr int TableBlockProperty = QTextFormat::UserProperty + 40;
inline constexpr int RowLeftProperty = QTextFormat::UserProperty + 41;
inline constexpr int PictureKindProperty = QTextFormat::UserProperty + 60;
inline constexpr int PictureWordsProperty = QTextFormat::UserProperty + 61;
inline constexpr int PictureDataProperty = QTextFormat::UserProperty + 62;
inline constexpr int ListNumberProperty = QTextFormat::UserProperty + 42;
inline constexpr int ListLevelProperty = QTextFormat::UserProperty + 43;
inline constexpr int ListStartProperty = QTextFormat::UserProperty + 44;
inline constexpr int ListBulletProperty = QTextFormat::UserProperty + 45;
inline constexpr int ListFirstIndentProperty = QTextFormat::UserProperty + 46;
inline constexpr int ListNumbersProperty = QTextFormat::UserProperty + 47;
inline constexpr int ListNoRestartProperty = QTextFormat::UserProperty + 48;
inline constexpr int ListNoNumberProperty = QTextFormat::UserProperty + 37;
inline constexpr int ListChainProperty = QTextFormat::UserProperty + 49;
inline constexpr int ListPartProperty = QTextFormat::UserProperty + 39;
inline constexpr int FieldProperty = QTextFormat::UserProperty + 50;
inline constexpr int KeptCharProperty = QTextFormat::UserProperty + 4;      // QByteArray
inline constexpr int KeptAfterProperty = QTextFormat::UserProperty + 5;     // QByteArray
inline constexpr int NoteMarkProperty = QTextFormat::UserProperty + 6;      // QString
inline constexpr int KeptAnchorProperty = QTextFormat::UserProperty + 9;    // int
inline constexpr int UnderlineKindProperty = QTextFormat::UserProperty + 7; // QByteArray: "uldb" ...
inline constexpr int DoubleStrikeProperty = QTextFormat::UserProperty + 8;  // bool
inline constexpr int KeptParagraphProperty = QTextFormat::UserProperty + 10; // QByteArray
inline constexpr int KeptSectionProperty = QTextFormat::UserProperty + 11;   // QByteArray
inline constexpr int SectionEndProperty = QTextFormat::UserProperty + 12;    // bool
inline constexpr int KeptLeadProperty = QTextFormat::UserProperty + 13;      // QByteArray
inline constexpr int KeptDocumentProperty = QTextFormat::UserProperty + 20;  // QByteArray
/// QVariantList of the file's fonts, each a QVariantList {int number, QString name, int charset,
/// int pitch}, in the file's order.
inline constexpr int KeptFontsProperty = QTextFormat::UserProperty + 21;
/// QByteArray: what the file's font table holds, written before the fonts the text adds.
inline constexpr int KeptFontTableProperty = QTextFormat::UserProperty + 24;
/// QVariantList of the file's colours from entry 1 on: a QRgb as uint, or an invalid QVariant for
/// an automatic entry.
inline constexpr int KeptColorsProperty = QTextFormat::UserProperty + 22;
inline constexpr int DefaultFontProperty = QTextFormat::UserProperty + 23;   // int
inline constexpr int DocumentCodePageProperty = QTextFormat::UserProperty + 25; // int: its \ansicpg
inline constexpr int KeptEndProperty = QTextFormat::UserProperty + 26;  // QByteArray
inline constexpr int TabStopsProperty = QTextFormat::UserProperty + 51;
inline constexpr int PageBreakBeforeProperty = QTextFormat::UserProperty + 52;
inline constexpr int ColumnBreakProperty = QTextFormat::UserProperty + 53;
inline constexpr int TextBoxProperty = QTextFormat::UserProperty + 70;    // QByteArray
inline constexpr int TextBoxEndProperty = QTextFormat::UserProperty + 71; // QByteArray

/// The outcome of reading or writing: success, or why it failed and where.
struct Status
{
    QString error;      ///< empty on success; a short English description otherwise
    qint64 offset = -1; ///< byte offset in the input where reading failed, when known

    bool ok() const { return error.isEmpty(); }
    static Status success() { return {}; }
    static Status failure(QString why, qint64 at = -1) { return {std::move(why), at}; }
};

/// True when data is RTF: it starts with "{\rtf" or "{\urtf", after an optional UTF-8 BOM and
/// white space.
bool isRtf(QByteArrayView data);

/// What a read shows before it is over: once the document holds at least `characters`
/// characters, at the end of a paragraph, `built` is called with it, once, on the thread that
/// reads, and the read goes on when it returns. `built` sees whole paragraphs: the document's
/// first blocks exactly as they will be when the read is over (only the root frame's format,
/// which the file's end sets, is still to come). A read that never gets so far, or of less than
/// `bytes` of RTF, does not call it.
struct FirstPart
{
    qsizetype characters = 0;
    qsizetype bytes = 0;
    std::function<void(const QTextDocument &part)> built;
};

/// Replaces doc's content with the RTF in data. Fails only when data is not RTF at all; a damaged
/// file keeps all the text and formatting read up to the damage.
Status readRtf(QByteArrayView data, QTextDocument &doc, const FirstPart *first = nullptr);
/// From this many bytes of RTF on, readRtf() reads on a thread of its own while the calling
/// thread builds the document (the same document either way); 0: always, -1: never.
extern qsizetype threadedReadBytes;

/// Replaces doc's content with data read as plain text: a UTF-8 or UTF-16 BOM is honoured, valid
/// UTF-8 is UTF-8, anything else is the system's 8-bit code page. Every line end (CR LF, LF, CR)
/// ends a paragraph. The text carries no character formatting of its own.
Status readPlainText(QByteArrayView data, QTextDocument &doc);

/// Reads data as Open does: as RTF when isRtf(), and as plain text when it is not RTF or the RTF
/// reader fails.
/// first: as for readRtf(); plain text never calls it.
Status readDocument(QByteArrayView data, QTextDocument &doc, const FirstPart *first = nullptr);

/// Adds to `to` the images that from's pictures show, from from's resources, so that a piece of
/// from inserted into `to` (a paste) shows its pictures there.
void copyPictures(const QTextDocument &from, QTextDocument &to);
/// Makes part, a piece of source in a document of its own (a copy), right to write on its own:
/// it takes source's font and colour tables, code page and stylesheet, which its kept RTF refers
/// to, and a piece that starts inside a note's mark takes nothing of the note.
void prepareCopy(QTextDocument &part, const QTextDocument &source);
/// Makes the kept RTF of pasted, which is about to be inserted into target (a paste), target's:
/// font and colour numbers become target's entries of the same font and colour, which target's
/// tables gain where they lack them; style numbers stay where both have the same stylesheet (or
/// target has none and takes pasted's) and are dropped otherwise; a font or colour number that
/// pasted's tables do not hold is dropped; anchors get numbers target does not use yet. Kept
/// 8-bit text is not converted between the documents' code pages.
void adoptKept(QTextDocument &pasted, QTextDocument &target);
/// Makes the lists of pasted, which is about to be inserted into target (a paste), target's: the
/// items of a list that target numbers alike under the same \ls join it, numbered on among its
/// items (a copy of target's own items, as Word pastes them); another list gets an \ls target
/// does not use, a list of its own.
void adoptLists(QTextDocument &pasted, const QTextDocument &target);
/// The marker a list item shows ("3.", "b)", "\u2022"), as Save writes its list: the items of one
/// \ls in the document's order, whichever QTextList or part of one each is in; empty for a block
/// that is no list item.
QString listMarker(const QTextBlock &block);
/// The most characters a level's marker (\leveltext) holds: its length is one byte.
constexpr qsizetype ListMarkerRoom = 255;
/// The most characters the places of a marker's numbers and the text before them may take: the
/// places are bytes too, and a reader may take one from 0x80 on for a character of the
/// document's code page.
constexpr qsizetype ListPlacesRoom = 127;
/// Clips a level's marker text to what its \leveltext can hold: prefix, `numbers` characters of
/// numbers and suffix within ListMarkerRoom, and where the marker has places for numbers
/// (`places`) the prefix and numbers within ListPlacesRoom; numbers beyond that room leave the
/// text as it is. A character of two halves is kept whole or dropped.
void fitListMarker(QString &prefix, QString &suffix, qsizetype numbers, bool places);
/// The number of a list item (1 for the first item of a list starting at 1), over all the parts
/// of its list; 0 for a block that is no list item.
int listItemNumber(const QTextBlock &block);
/// A chain number no list of any document has yet, for the parts of a new list.
int newListChain();

/// One side of a paragraph's border, as its \brdr words give it.
struct BorderSide
{
    enum Style : quint8 { None, Single, Thick, Double, Dotted, Dashed, Hairline, Triple };
    quint8 style = None;
    int width = 0; ///< \brdrw, twips: of each line of a double or triple border
    int color = 0; ///< \brdrcf: the file's colour number; 0 automatic
    int space = 0; ///< \brsp, twips between the border and the text

    bool operator==(const BorderSide &) const = default;
};

/// A paragraph's borders and shading, as its kept words (KeptParagraphProperty) give them.
struct ParagraphBorders
{
    BorderSide top, left, bottom, right;
    BorderSide between;   ///< \brdrbtw: between paragraphs of the same borders
    bool shaded = false;  ///< \shading or \cbpat given
    int shading = 0;      ///< \shading: the pattern colour's share, in hundredths of a per cent
    int pattern = 0;      ///< \cfpat: colour number; 0 automatic (black)
    int background = 0;   ///< \cbpat: colour number; 0 automatic (white)

    bool anyBorder() const
    {
        return top.style || left.style || bottom.style || right.style || between.style;
    }
    bool operator==(const ParagraphBorders &) const = default;
};

/// Reads the border and shading words among a paragraph's kept words.
ParagraphBorders paragraphBorders(QByteArrayView keptWords);
/// The colour a number of the file's colour table stands for in doc (KeptColorsProperty);
/// invalid for automatic or a number the table lacks.
QColor documentColor(const QTextDocument &doc, int index);
/// The colour a paragraph's shading fills it with; invalid for none.
QColor shadingColor(const QTextDocument &doc, const ParagraphBorders &borders);

/// What the writer needs to know of the editing area to write every character's effective format.
struct WriteOptions
{
    QFont defaultFont;     ///< the area's font, for text with no face or size of its own
    QColor defaultColor;   ///< the area's text colour; invalid means automatic
    int defaultCharset = 1; ///< RTF \fcharset of the area's font (1 = default charset)
};

/// The whole of doc as RTF: 7-bit ASCII, "{\rtf1\ansi\ansicpg1251\deff0\uc1 ... }" (or the code
/// page and default font of the file the document was read from, see above).
QByteArray writeRtf(const QTextDocument &doc, const WriteOptions &options);

} // namespace rtf
