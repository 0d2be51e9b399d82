#pragma once

#include "codepages.h"
#include "keptwords.h"
#include "keywords.h"
#include "sink.h"
#include "tables.h"
#include "tokenizer.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <climits>
#include <iterator>
#include <limits>
#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace rtf {

/// Reads RTF in one pass over the input and reports it to a Sink. Groups are kept on an
/// explicit stack; a group the reader ignores is skipped by counting braces, without state.
class RtfReader
{
public:
    /// Nested groups beyond this depth share the innermost state instead of copying it.
    static constexpr int MaxDepth = 1 << 16;

    RtfReader(QByteArrayView data, Sink &sink);

    /// Reads until the outermost group closes or the input ends.
    void read();

private:
    static constexpr int NoFont = INT_MIN;

    struct GroupState
    {
        CharStyle chr;                     // reset by \plain; chr.font is resolved when text is emitted
        int fontNumber = NoFont;           // \f; NoFont means \deff; reset by \plain
        ParaStyle para;                    // reset by \pard
        Destination dest = Destination::Body;
        Destination uprOuter = Destination::Body; // where the text of an \ud inside \upr goes
        quint8 uc = 1;                     // \uc, scoped to the group
        bool nestProps = false;            // inside \*\nesttableprops
        const FieldInfo *field = nullptr;  // set by \fldrslt for its group
        const char *start = nullptr;       // the group's "{"
        qint64 startEmitted = 0;           // m_emitted when the group opened
        qint64 startKept = 0;              // keptSoFar() when the group opened
        qint64 startDefWords = 0;          // row definition words read when the group opened
        qint64 startDropped = 0;           // m_hiddenDropped when the group opened
    };

    GroupState &state() { return m_stack.back(); }
    const GroupState &state() const { return m_stack.back(); }
    /// Where text and paragraph ends go: the document, or the rows of a table being gathered.
    Sink &sink()
    {
        if (!m_table.recorder.busy() && m_stack.back().para.nestLevel == 0 && !m_table.rowDefined)
            return *m_body;
        return tableSink();
    }
    Sink &tableSink();     // tables.cpp
    int tableDepth() const;
    /// Gives the table gathered so far to the document.
    void flushTable();
    QRgb colorAt(int index, bool &set) const;

    void pushGroup();
    void popGroup();
    /// Skips to the end of the group depth levels up, then leaves it.
    void skipGroup(int depth = 1);
    void fontCodePageChanged();
    /// \ansicpg, else the code page of \ansi, \mac, \pc or \pca (told from the text when none).
    int documentCodePage() const;
    /// A word the reader knows, k its entry: routed to its family's handler by k->family.
    /// Character and paragraph formatting outside a \u fallback never comes here: the main
    /// loop gives it to handleCharWord() and handleParaWord() itself.
    void handleWord(const Token &t, const Keyword *k);
    // One handler per family, each in the family's own file.
    void handleDocumentWord(Kw id, const Token &t, int value); // reader.cpp
    void handleTextWord(Kw id);                                 // reader.cpp
    void handleFontWord(Kw id, int value);                      // fonttable.cpp
    void handleColorWord(Kw id, int value);                     // fonttable.cpp
    void handleNoteWord(Kw id, int value);                      // notes.cpp
    void handleTableWord(Kw id, int value);                     // tables.cpp
    void handlePictureWord(Picture &pic, Kw id, const Token &t, int value); // pictures.cpp
    /// Reads a \pict group to its end and gives the picture to the sink where it shows.
    void readPicture();                                         // pictures.cpp
    void handleShapeDestination(Destination d);                 // pictures.cpp
    void handleListWord(Kw id, int value);                      // lists.cpp
    static bool isListDestination(Destination d);
    void openListGroup(Destination d);
    void closeListGroup(Destination closing);
    QString *listTextTarget(Destination d);
    void settleListText(bool atHiddenMark = false);
    /// The formatting of the paragraph that ends here (see ListState::item); forgets the item.
    ParaStyle endingParagraph();
    void resolveList(ParaStyle &p);
    const ListStyle *internList(const ListStyle &s);
    void handleFieldWord(Kw id);                                // fields.cpp
    void openFieldResult();                                     // fields.cpp
    void handleSymbol(const Token &t);
    void handleText(QByteArrayView bytes);
    void handleDestination(Destination d);
    void handleCharWord(Kw id, int value);                      // formatting.cpp
    void handleParaWord(Kw id, int value);                      // formatting.cpp

    void addBytes(QByteArrayView bytes);
    void addChar(char16_t c);
    void addUnicode(char16_t c);
    void settleSurrogate();
    void flushBytes();
    /// Gives the text gathered so far to the sink; nearly every call finds nothing to give.
    void flushText()
    {
        if (m_charCount > 0 || !m_out.isEmpty() || !m_bytes.isEmpty() || m_highSurrogate)
            flushPendingText();
    }
    void flushPendingText();
    void dropObjectMarks();
    void emitText(QStringView text);
    QString *textTarget();
    void endParagraph(bool ifNotEmpty = false);
    /// Gives the sink the last paragraph's style: the input is over.
    void finishParagraphs();
    void commitFont();
    void commitColor();
    void addTab(int position, bool bar);
    void updateLeadBytes();

    const FontInfo *resolveFont(int number);
    int currentCodePage();
    CharStyle currentStyle();

    Tokenizer m_tok;
    Sink &m_sink;
    CodePageDecoder m_decoder;
    std::vector<GroupState> m_stack;
    int m_extraDepth = 0; // groups opened beyond MaxDepth
    int m_skip = 0;       // fallback units still to skip after \u
    bool m_anyDbcs = false;

    int m_ansiCodePage = 0;   // \ansicpg
    int m_undeclaredCodePage; // what 8-bit text is when the file names no code page
    int m_charsetCodePage;    // \ansi, \mac, \pc, \pca
    int m_deff = NoFont;      // \deff

    std::deque<FontInfo> m_fonts;
    static constexpr size_t MaxFonts = size_t(1) << 15;
    QHash<int, const FontInfo *> m_fontByNumber;
    std::vector<const FontInfo *> m_smallFontNumbers; // the same for 0 up to MaxSmallFontNumber, by index
    static constexpr int MaxSmallFontNumber = 4095;
    int m_fontGeneration = 0;
    int m_cachedFontNumber = NoFont;
    int m_cachedFontGeneration = -1;
    const FontInfo *m_cachedFont = nullptr;
    bool m_fontPending = false;
    bool m_fontHasCpg = false;
    int m_fontEntryDepth = 0;   // the group depth the font entry being read started at
    int m_fontNumber = 0;
    FontInfo m_font;
    QString m_fontName;
    /// What of m_fontName came escaped (\\'20 and the like), which commitFont() does not trim.
    qsizetype m_fontNameKeptFrom = std::numeric_limits<qsizetype>::max();
    qsizetype m_fontNameKeptTo = 0;
    void addEscapedFontNameChar(char16_t c);

    struct Color { QRgb rgb; bool automatic; };
    std::vector<Color> m_colors;
    static constexpr size_t MaxColors = size_t(1) << 16;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    Interned<std::vector<TabStop>> m_tabLists;
    TabStop m_tabWords;          // \tqr, \tldot ... for the next \tx or \tb; reset by it and by \pard
    quint8 m_pendingBreak = 0;   // a ParaStyle::Break for the paragraph after a \page or \column
    /// The top group's tab stops while \\tx changes them, until internTabs(); only the top
    /// state's para.tabs ever points here.
    std::vector<TabStop> m_draftTabs;
    std::shared_ptr<const std::vector<TabStop>> m_draftBase; ///< the interned list m_draftTabs started from
    size_t m_internedTabStops = 0;
    static constexpr size_t MaxInternedTabStops = size_t(1) << 18;
    /// Makes the top state's tab list an interned one, before the state is copied or handed out.
    void internTabs();

    QByteArray m_bytes;        // 8-bit text not yet decoded
    int m_bytesCodePage = 0;
    // Decoded body text in the current style, not yet given to the sink: m_out, then m_chars.
    // Plain characters, the bulk of a file, go into m_chars without a call; everything else
    // appends to m_out after moving m_chars there.
    QString m_out;
    char16_t m_chars[2048];
    qsizetype m_charCount = 0;
    /// Whether body characters can go straight into m_chars: nothing is staged before them
    /// (8-bit bytes, half a surrogate pair, cell separators) and the text is the document's.
    bool takesPlainChars() const
    {
        return m_bytes.isEmpty() && !m_highSurrogate && m_table.pendingCells == 0 && m_stack.back().dest == Destination::Body;
    }
    void addPlainChar(char16_t c)
    {
        if (m_charCount == qsizetype(std::size(m_chars)))
            spillChars();
        m_chars[m_charCount++] = c;
    }
    void addPlainAscii(QByteArrayView bytes);
    void readPlainRun();
    void spillChars();
    enum NoteFormat : quint8 { Arabic, AlphaLower, AlphaUpper, RomanLower, RomanUpper, Chicago };
    bool nextNoteIsEndnote() const;
    static QString noteMark(int number, NoteFormat format);
    struct NoteState
    {
        NoteFormat footnoteFormat = Arabic;     // \ftnnar ...
        NoteFormat endnoteFormat = RomanLower;  // \aftnnar ...; Word numbers endnotes i, ii ... unless told
        int footnoteNumber = 1;                 // \ftnstart
        int endnoteNumber = 1;                  // \aftnstart
        bool numbered = false;                  // a mark was numbered
    };
    NoteState m_notes;
    struct TableState
    {
        int pendingCells = 0;    // \cell outside a table: separators owed before the next text
        TableRecorder recorder;
        int defDepth = 1;        // the depth the row definition being read is for; \trowd
        CellDef cell;            // the cell being defined; ends with \cellx
        int borderSide = -1;     // the side of that cell the \brdr words describe; \clbrdrt ...
        bool rowDefined = false; // \cellx read and the row not ended: its text is in the table
        qint64 defWords = 0;     // row definition words read so far
    };
    TableState m_table;
    struct ListState
    {
        QHash<int, std::vector<ListStyle>> lists; // by \listid: its levels
        QHash<int, int> overrides;                // \ls number: \listid
        // The \ls numbers and \listids a paragraph has been given: a table after the text does
        // not define them again, so that all the items of one number are of one list.
        QSet<int> usedOverrides, usedLists;
        std::set<ListStyle> styles;               // interned, so that paragraphs compare pointers
        std::vector<ListStyle> levels;            // of the \list being read
        ListStyle level;                          // the \listlevel being read
        int listId = 0;                           // \listid of the \list or \listoverride being read
        int overrideNumber = 0;                   // its \ls
        QString levelText;                        // \leveltext being read
        QString fallback;                         // \listtext of the coming paragraph
        CharStyle fallbackStyle;
        size_t fallbackGroup = 0;                 // in m_stack: the group its \listtext stood in
        qint64 fallbacksBegun = 0;                // \listtext groups read in the text so far
        qint64 entriesTaken = 0;                  // \list and \listoverride entries that defined one
        // The paragraph's formatting when its \listtext was taken for its list's own marker:
        // a list item whose list words sit in a group closed before its \par (as HTML
        // encapsulated in RTF writes them) stays that item.
        std::optional<ParaStyle> item;
        ListStyle pn;                             // the \pn group being read
        QString pnText;                           // its \pntxta or \pntxtb being read
        const FontInfo *pnFont = nullptr;         // \\pnf of the \\pn group being read
        const FontInfo *pnTextFont = nullptr;     // the font its \\pntxta or \\pntxtb was read in
        const FontInfo *levelFont = nullptr;      // the font of the \\listlevel that closed last
    };
    ListState m_list;
    char16_t m_highSurrogate = 0; // first half of a pair given by \u, waiting for its second
    struct Field
    {
        int depth;                // of the \field group
        qint64 resultStart = -1;  // m_emitted when its \fldrslt began
        QString instruction;
        QString words;            // \fldlock, \flddirty ... as they came
        const char *start = nullptr; // its group's "{", or its \field word when text came first
        qint64 hiddenAtResult = 0;   // m_hiddenKept when its \fldrslt began
        bool partial = false;        // the group held text before \field: kept in a "{" of its own
        qint64 emittedAtStart = 0;   // m_emitted at \field, keptSoFar() and the row definition
        qint64 keptAtStart = 0;      // words read: a field without a result is kept whole only when
        qint64 defWordsAtStart = 0;  // none of it is already text, kept or a row's definition
        bool picture = false;        // a picture took over its own group: the picture is what is kept
        bool inHidden = false;       // its kept bytes stand in hidden text that they do not state
        bool keptWhole = false;      // a second field in its group kept the group, this one with it
    };
    void closeField();
    void symbolField(const QString &instruction);
    const FontInfo *fontByName(const QString &name);
    std::vector<Field> m_fields;
    std::deque<FieldInfo> m_fieldInfos; // of every result read, for the styles of its text
    qint64 m_emitted = 0;      // characters given to the sink so far
    QHash<QString, const FontInfo *> m_fontByName;
    ParaStyle m_rootPara;      // the outermost group's paragraph at its close, for the last paragraph
    struct Shape
    {
        int depth;  // of the \shp group
        bool shown; // its picture or its text is in the document: its \shprslt is not
        const char *start = nullptr; // its "{"
    };
    std::vector<Shape> m_shapes;
    // The text box being read (pictures.cpp): a shape's \shptxt whose text the document keeps
    // apart from the paragraph it is anchored in.
    struct TextBox
    {
        Sink *sink = nullptr;          // where its text goes; nullptr: no text box is open
        int depth = 0;                 // of its \shptxt group
        bool textDone = false;         // its \shptxt group has closed
        const char *textEnd = nullptr; // after that group's "}"
        const char *end = nullptr;     // after its \shpinst group's "}"
        ParaStyle pendingPara;         // what its last paragraph takes if unended
        CharStyle pendingMark;         // and its mark
        // What was shown and kept by the time its text ended and its \shpinst did: the RTF
        // between is kept only when nothing of it shows.
        qint64 emittedAtTextEnd = 0, keptAtTextEnd = 0, emittedAtEnd = 0, keptAtEnd = 0;
        bool shownAfter = false;       // a picture showed from there
    };
    TextBox m_box;
    Sink *m_body = &m_sink; // where the body's text goes: m_sink, or the open text box's sink
    void openTextBox();
    void closeTextBoxText();
    void closeTextBox();
    QByteArray m_shapePropertyName; // the \sn of the \sp being read

    // What is kept of what the document does not show (kept.cpp).
    struct KeptGroup
    {
        QByteArrayView name;     // the destination word; empty when none
        const char *start;       // where the kept bytes start
        bool keep;
        bool partial;            // only from the destination word on, so a "{" is owed
    };
    /// Before a group the reader skips is skipped: where it starts, and whether it is kept.
    KeptGroup keptGroupStart(QByteArrayView name);
    /// After it is skipped: hands it where it belongs.
    void keepGroup(const KeptGroup &group);
    void keepWord(const Token &t, const KeptWord &k);
    void keepDocumentWord(const Token &t);
    QByteArrayView tokenBytes(const Token &t) const;
    void flushKeptSection();
    void finishKept();
    /// Hidden text (\v) is not shown: it is kept as RTF of its own after the character before
    /// it, with the formatting and the fields it has, and so is a hidden paragraph mark.
    void keepHiddenText(QStringView text);
    /// rtf in the hidden text's words, in the fields it is in that the character before it is not.
    void keepHidden(QByteArrayView rtf);
    void keepHiddenMark();
    void hiddenCharWords(QByteArray &out);
    /// "{\field" with its words and its instruction, up to where its result would begin.
    static void fieldStart(QByteArray &out, QStringView words, QStringView instruction);
    int colorNumber(QRgb rgb);
    /// rtf as the document keeps it: the file's colour numbers one up where its colour table's
    /// entry 0 is a colour (the document's own entry 0 is automatic), else rtf itself. Valid
    /// until the next call.
    QByteArrayView keptRtf(QByteArrayView rtf);
    bool colorsShifted() const { return !m_colors.empty() && !m_colors.front().automatic; }
    QByteArray m_shiftedRtf;
    const FieldInfo *m_anchorField = nullptr; // the field of the paragraph's last character shown
    qint64 m_hiddenKept = 0;            // pieces of hidden text kept so far
    qint64 m_hiddenDropped = 0;         // and of hidden text of nothing to keep (control characters)
    bool m_hiddenInNoFont = false;      // some was kept while the default font was no font of the table's
    /// Whether any text was read in the document's code page yet: a code page named after it
    /// (a header pasted into the middle of a file, say) is not heeded, since the file is written
    /// back with one code page for all of its text.
    bool textRead();
    qint64 m_keptPieces = 0;            // words and groups kept on their own so far
    /// How much was kept on its own so far: a destination that a group's earlier words, groups or
    /// text came before is kept from its own word on, or that would be kept twice. A \listtext
    /// counts: its marker is held for its paragraph, to show there or to be dropped, and read
    /// again in a group kept whole it would be held once more. So does a list table's entry that
    /// defined a list or an \ls number: read again where the saved file, with lists numbered
    /// its own way, has the group, it would give them other lists.
    qint64 keptSoFar() const { return m_keptPieces + m_hiddenKept + m_list.fallbacksBegun + m_list.entriesTaken; }
    /// Whether text, anything kept or a row's definition came in the group before its destination
    /// word. A row definition word has taken effect already (it outlives the group): kept with
    /// the destination, it would define the row once more where the saved file is read. Hidden
    /// text that kept nothing is text too: kept with the group, outside the hidden text it was
    /// in, it would be read as shown.
    bool groupHasContent(const GroupState &st) const
    {
        return st.startEmitted != m_emitted || st.startKept != keptSoFar() || st.startDefWords != m_table.defWords
            || st.startDropped != m_hiddenDropped
            || m_stack.size() <= 2;
    }
    QHash<QRgb, int> m_colorNumbers;    // the colour table's first entry of each colour
    size_t m_colorNumbersFrom = 0;      // how much of the colour table m_colorNumbers covers
    static quint8 underlineKindOf(const char *word);
    QByteArrayView m_destinationWord;   // of the destination being handled
    bool m_bodyStarted = false;         // text, a paragraph or a section seen: kept groups are anchored
    bool m_borderForParagraph = false;  // the border words that follow describe a paragraph's border
    QByteArray m_keptDocument;
    QByteArray m_keptSection;           // for the section the next paragraph begins
    QByteArray m_keptFontTable;
    int m_keptFontTables = 0;                // how many of the file's tables it holds
    int m_fontTableUc = 1;                   // the \uc the table being read started with
    /// Text of the font table or of a group skipped in which a double-byte character's second
    /// byte is "\\", "{" or "}".
    std::vector<QByteArrayView> m_pairs;
    void notePairs(QByteArrayView text);
    QByteArray withPairsEscaped(QByteArrayView slice);
    void keepFontTable(QByteArrayView table);
    const char *m_fontTableInside = nullptr; // where the font table's entries start
    int m_fontTableDepth = 0;                // the depth of the group it is the destination of
    std::vector<KeptDocument::Font> m_keptFonts;
    Interned<QByteArray> m_keptWords;   // interned kept words of paragraphs and runs
    qint64 m_keptWordBytes = 0;         // their size, near enough
    qint64 m_keptWordBudget = 0;        // what they may take
};

} // namespace rtf
