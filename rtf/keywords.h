#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <string_view>

namespace rtf {

/// What a group becomes when it starts with a destination word.
enum class Destination : quint8 {
    Body,       ///< text of the document
    Skip,       ///< ignored with everything nested in it
    FontTable,
    ColorTable,
    Picture,    ///< \pict: read whole by the picture family, and shown where text would be
    Upr,        ///< the ANSI half of \upr, dropped in favour of its \ud
    Ud,         ///< the Unicode half of \upr: text goes where the \upr group's text would have
    Field,      ///< \field: the enclosing destination, and a field opens
    FieldInstruction, ///< \fldinst: collected, for the fields whose result the reader makes
    FieldResult, ///< \fldrslt: the enclosing destination
    Transparent, ///< keeps the destination of the enclosing group (\listtext, \shppict ...)
    NestTableProps, ///< \*\nesttableprops: the definition of a nested row, in the enclosing destination
    Shape,       ///< \shp, \shpgrp: the enclosing destination, and a shape opens
    ShapeInstance, ///< \shpinst: the shape's own description; its text is nobody's
    ShapeProperty, ///< \sp inside \shpinst: one property, its name and value
    ShapeName,   ///< \sn: the property's name, collected
    ShapeValue,  ///< \sv: the property's value; a picture there is the shape's own (pib)
    ShapeText,   ///< \shptxt: a text box's text, shown in the body where the shape stands
    ShapeResult, ///< \shprslt: the copy for readers without shapes; skipped when the shape showed
    ListTable,   ///< \listtable and \listoverridetable, with the groups inside them
    ListLevel,   ///< \listlevel: one level of the list being defined
    LevelText,   ///< \leveltext: a level's marker, collected
    ListText,    ///< \listtext, \pntext: a marker as text, kept until the paragraph's list is known
    Pn,          ///< \pn: the older numbering of the paragraph
    PnText,      ///< \pntxta: the text after an older number
    PnTextBefore, ///< \pntxtb: the text before it
    FontAlt      ///< \falt in a font entry: the entry's alternative face, collected
};

/// The kinds of control words; each is handled by one dispatch in the reader.
enum class KeywordKind : quint8 {
    Flag,        ///< acts without a parameter
    Toggle,      ///< on without a parameter or with a non-zero one, off with 0
    Value,       ///< takes a parameter, or the default when there is none
    Dest,        ///< starts a destination; id is a Destination
    Char,        ///< stands for one character; the default is its UTF-16 code
};

/// The part of the reader a control word belongs to. The reader's main loop routes each known
/// word to its family's handler by this, and nothing else: the order of Kw says nothing.
enum class Family : quint8 {
    Document,    ///< code pages, \deff, \uc, \u, \bin
    FontTable,   ///< a font entry's words, and \f, which picks a font for the text too
    ColorTable,  ///< \red, \green, \blue
    Text,        ///< breaks and special characters: \par, \line, \tab, \page, \sect, \bullet ...
    Notes,       ///< \chftn and the numbering of footnotes and endnotes
    Character,   ///< only changes the group's character formatting
    Paragraph,   ///< only changes the group's paragraph formatting
    Table,       ///< rows and cells
    Picture,     ///< the words of a \pict group: its kind, size, scale and cropping
    List,        ///< list definitions and the older paragraph numbering
    Field,       ///< a field's own words: \fldlock, \flddirty ...
    Destination, ///< starts a destination (KeywordKind::Dest, and only those)
};

/// Control words the reader acts upon, each handled by its family. Words not in the table are
/// ignored.
enum class Kw : quint8 {
    None,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U, Bin,
    // fonts and colours in their tables
    Font, FontCharset, FontCpg, FontPitch, FontFamily, Red, Green, Blue,
    // text structure
    Par, Line, Tab, Page, Column, Sect,
    // tables
    Cell, NestCell, Row, NestRow, RowDefaults, CellX, RowLeft, RowGap, RowAlignLeft, RowAlignCenter,
    RowAlignRight, RowHeader, CellMergeFirst, CellMerged, CellVMergeFirst, CellVMerged, CellAlignTop,
    CellAlignMiddle, CellAlignBottom, CellShading,
    CellBorderTop, CellBorderLeft, CellBorderBottom, CellBorderRight, // in this order: a side's index
    OtherBorder, BorderNone, BorderSingle, BorderDouble, BorderDotted, BorderDashed, BorderThick,
    BorderWidth, BorderColor,
    // lists
    ListId, ListOverride, LevelNfc, LevelStart, LevelNoRestart, PnLevel, PnBody, PnBullet, PnDecimal,
    PnLowerLetter, PnUpperLetter, PnLowerRoman, PnUpperRoman, PnStart, PnFont,
    // fields
    FieldDirty, FieldEdit, FieldLock, FieldPrivate,
    // notes; the formats are in the order of RtfReader::NoteFormat
    Chftn,
    FootnoteArabic, FootnoteAlphaLower, FootnoteAlphaUpper, FootnoteRomanLower, FootnoteRomanUpper,
    FootnoteChicago, EndnoteArabic, EndnoteAlphaLower, EndnoteAlphaUpper, EndnoteRomanLower,
    EndnoteRomanUpper, EndnoteChicago, FootnoteStart, EndnoteStart,
    // character
    Plain, FontSize, Bold, Italic, Underline, UnderlineDouble, UnderlineDotted,
    UnderlineDash, UnderlineWave, UnderlineWord, UnderlineNone, Strike, StrikeDouble,
    ForeColor, BackColor, Super, Sub, NoSuperSub, Up, Down, Hidden,
    // paragraph
    Pard, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent,
    FirstIndent, SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, TabStop, BarTab,
    PageBreakBefore, TabCenter, TabRight, TabDecimal, LeaderDot, LeaderHyphen, LeaderUnderline, LeaderThick,
    LeaderEqual, LeaderMiddleDot, InTable, NestLevel, ListLevelNumber,
    // pictures
    PictureKind, PictureWidth, PictureHeight, PictureGoalWidth, PictureGoalHeight, PictureScaleX,
    PictureScaleY, PictureCropLeft, PictureCropRight, PictureCropTop, PictureCropBottom,
};

struct Keyword
{
    std::string_view name;
    Family family;
    KeywordKind kind;
    quint8 id;    ///< a Kw, or a Destination for KeywordKind::Dest
    int deflt;    ///< the parameter when the word has none; the character for KeywordKind::Char
};

namespace detail {

// Nearly every word a file holds is at most eight letters: its bytes as one integer are both
// its hash and its key, with no string comparison.
struct ShortSlot
{
    quint64 key;             ///< the name packed, first letter in the low byte; 0: empty
    const Keyword *keyword;
};
inline constexpr std::size_t ShortSize = 1024; // a power of two, several times the table's size
extern const std::array<ShortSlot, ShortSize> shortIndex;

constexpr std::size_t hashPacked(quint64 k)
{
    return std::size_t((k * 0x9E3779B97F4A7C15ull) >> 54) & (ShortSize - 1);
}

const Keyword *findLongKeyword(QByteArrayView name);

} // namespace detail

/// The entry for a control word's name, or nullptr when the reader does not know it; packed
/// holds a name of up to eight letters as the tokenizer hands it out, first letter lowest.
inline const Keyword *findKeyword(QByteArrayView name, quint64 packed)
{
    if (name.size() > 8)
        return detail::findLongKeyword(name);
    for (std::size_t h = detail::hashPacked(packed);; h = (h + 1) & (detail::ShortSize - 1)) {
        const detail::ShortSlot &slot = detail::shortIndex[h];
        if (slot.key == packed)
            return slot.keyword;
        if (!slot.keyword)
            return nullptr;
    }
}

} // namespace rtf
