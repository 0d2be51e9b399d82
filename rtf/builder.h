#pragma once

#include "sink.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <QSet>
#include <QTextImageFormat>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QTextList;

class QTextDocument;

namespace rtf {

class BuildThread;
struct FirstPart;

/// Fills an empty QTextDocument from the reader's events: one insertText per run of equal
/// formatting, one cached QTextCharFormat per distinct style, all inside one edit block.
/// The first paragraph goes into the document's existing block, and a paragraph end that
/// nothing follows makes no empty block.
class DocumentBuilder final : public Sink
{
public:
    /// Pixels all the pictures of one document may decode to; the ones beyond show as boxes.
    static constexpr qint64 PictureBudget = qint64(64) << 20;

    explicit DocumentBuilder(QTextDocument &doc);
    /// Without finish() (a read that threw), what was not yet built is dropped; never throws.
    ~DocumentBuilder() override;

    void text(QStringView text, const CharStyle &style) override;
    void paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty = false) override;
    void table(const TableData &table) override;
    void finish(const ParaStyle &para) override;
    void picture(const Picture &picture, const CharStyle &style) override;
    void noteMark(QStringView text, const CharStyle &style) override;
    void keptAfter(QByteArrayView rtf) override;
    void keptSection(QByteArrayView rtf) override;
    void sectionEnd() override;
    void keptDocument(const KeptDocument &kept) override;
    Sink *beginTextBox(QByteArrayView head) override;
    void endTextBox(const ParaStyle &para, const CharStyle &style, QByteArrayView tail) override;

    /// While set, what is read is built on the thread that runs thread (the edits gathered in
    /// batches are handed to it), and the reading goes on meanwhile; everything but the edits
    /// of batches is done on that thread too, through the sink of the read (ThreadedSink).
    void setThread(BuildThread *thread) { m_thread = thread; }
    /// Calls first->built once the document has first->characters in whole paragraphs (on the
    /// thread that builds, between two of its edits).
    void setFirstPart(const FirstPart *first);

    static QTextCharFormat charFormat(const CharStyle &style);
    static QTextBlockFormat blockFormat(const ParaStyle &para);
    /// The properties of a field's result, and of a link when it is one.
    static void setField(QTextCharFormat &format, const FieldInfo &field);

private:
    /// Fills the frame that cursor is in, from cursor on: a text box's.
    DocumentBuilder(const QTextCursor &cursor, const DocumentBuilder &outer);
    static constexpr int MaxTextBoxes = 4096;
    int m_textBoxes = 0;                    ///< text boxes made
    bool m_framesMoved = false;             ///< a table was made since the edit block began
    std::unique_ptr<DocumentBuilder> m_box; ///< the text box being filled
    QTextFrame *m_boxFrame = nullptr;
    QTextFrame *m_frame;                    ///< the frame this builder fills

    // tablebuilder.cpp
    void insertTable(QTextCursor &cursor, const TableData &table, int depth);
    void insertTablePart(QTextCursor &cursor, const TableData &table, size_t from, size_t to, int depth);
    void fillCell(QTextCursor &cursor, const std::vector<const CellBlock *> &blocks, int depth);
    void insertRun(QTextCursor &cursor, const QString &text, const CharStyle &style);
    const QTextBlockFormat &cellBlockFormat(const ParaStyle &para);
    ParaStyle m_cellPara; ///< the last cell paragraph's style, and its format
    QTextBlockFormat m_cellParaFormat;
    bool m_cellParaSet = false;
    const QTextCharFormat &formatOf(const CharStyle &style) { return m_formats[size_t(cachedFormat(style))].format; }

    // listbuilder.cpp
    static void placeListItem(const ParaStyle &para, QTextBlockFormat &format);
    int listInstance(const ListStyle &list);
    void addToList(size_t instance, const ListStyle &style, QTextCursor &cursor);
    struct ListInstance
    {
        const ListStyle *style;
    };
    std::vector<ListInstance> m_listInstances;
    /// The lists of each instance, as the batches made them (while the reading, which adds
    /// instances, goes on elsewhere).
    struct ListState
    {
        QTextList *list = nullptr; ///< the one items join now
        int items = 0;             ///< the items it has
        int chain = 0;             ///< the ListChainProperty of its parts
        int parts = 0;             ///< the parts it has had
    };
    std::vector<ListState> m_listStates;
    std::map<std::pair<int, int>, int> m_currentList; ///< by \ls and level: its instance

    void appendPlain(QStringView text, const CharStyle &style);
    void openBlock();
    void flushRun();
    void applyBlockFormat(const ParaStyle &para);
    struct StyleKey;
    int cachedFormat(const CharStyle &style);
    int cachedFormat(const CharStyle &style, const StyleKey &key);
    /// Builds the edits gathered so far, or hands them to the building thread.
    void runBatch();
    struct Batch;
    std::shared_ptr<Batch> takeBatch();
    void applyBatch(Batch &batch);
    BuildThread *m_thread = nullptr;
    const FirstPart *m_firstPart = nullptr;

    QTextCursor m_cursor;
    // Edits are gathered and made in batches, so that reading and Qt's building of the document
    // do not take turns for every run.
    struct Op
    {
        enum Kind : quint8 {
            InsertText, InsertBlock, SetBlockFormat, SetBlockCharFormat, InsertImage, AddToList,
            KeepAfter,   ///< m_kept[start] joins the last character's KeptAfterProperty; format: its
                         ///< KeptAnchorProperty if it has none yet
            KeepInBlock, ///< m_kept[start] joins the block format's property length
            EndSection,  ///< the block gets SectionEndProperty
        };
        Kind kind;
        int format;      ///< index into m_formats; -1 for SetBlockFormat and what keeps RTF; InsertImage: into m_images;
                         ///< KeepInBlock: the spread of the block's paragraph; AddToList: the list instance
        qsizetype start; ///< InsertText: where its text starts in m_text; AddToList: its ListStyle's address
        qsizetype length;
    };
    static constexpr size_t BatchOps = 4096;
    /// The ops a batch takes: the first ones few, so that building starts early, the others
    /// BatchOps.
    size_t m_batchOps = 64;
    static constexpr size_t MaxFormats = size_t(1) << 14; ///< styles looked up in m_formats at most
    static constexpr qsizetype BatchChars = 1 << 18;
    std::vector<Op> m_ops;
    std::vector<QTextBlockFormat> m_opBlockFormats; ///< of InsertBlock and SetBlockFormat, in order
    /// The current block's InsertBlock, while it waits in the batch: its format is still to be
    /// set, which spares a later SetBlockFormat. -1: the block exists in the document.
    qsizetype m_pendingBlockFormat = -1;
    std::vector<char16_t> m_text; ///< the batch's text
    qsizetype m_runStart = 0;  ///< where the current run starts in m_text
    CharStyle m_runStyle;
    bool m_blockPending = false; ///< a paragraph ended; its successor is created on demand
    bool m_blockEmpty = true;
    /// A break given with a \sect or \page that ended no paragraph (the block had no text
    /// yet): a ParaStyle::Break for the next paragraph that ends, unless it has one of its own.
    quint8 m_waitingBreak = 0;
    bool m_finished = false;
    ParaStyle m_blockPara;        ///< the format the current block has
    QTextBlockFormat m_blockFormat;
    CharStyle m_markStyle;        ///< style at the last paragraph end, for the next block's mark
    bool m_markSet = false;       ///< false: the first block still has the document's own char format
    // One format per distinct style, found by open addressing over the style packed into three
    // words: a run's look-up is one mix and one comparison.
    struct StyleKey
    {
        quint64 font, sizeColor, backFlags, field, kept, anchor;
        bool operator==(const StyleKey &) const = default;
    };
    StyleKey m_runKey; ///< keyOf(m_runStyle)
    std::vector<QByteArray> m_kept; ///< RTF the Keep ops attach
    QByteArray m_blockLead;    ///< kept before the current block's first character
    QByteArray m_blockSection; ///< the section the current block begins
    QByteArray m_nextSection;  ///< the section the next block begins
    KeptDocument m_keptDocument;
    int m_ownAnchors = 0;
    /// KeptAnchorProperty values given in the document: a text box's builder counts on its
    /// outer one's, whose text goes on (after the box's text, in the shape's group) while the
    /// box is still open
    int *m_anchors = &m_ownAnchors;
    bool m_hasKeptDocument = false;
    void keepInBlock();
    struct Slot
    {
        StyleKey key;
        int format = -1; ///< index into m_formats; -1: empty
    };
    static StyleKey keyOf(const CharStyle &style);
    static size_t homeSlot(const StyleKey &key, size_t mask);
    std::vector<Slot> m_slots = std::vector<Slot>(64);
    struct Format
    {
        QTextCharFormat format;
        CharStyle style;     ///< what it was made from
        bool shared = false; ///< format is the document's own copy, whose hash Qt has taken
        bool own = false;    ///< used by one InsertText only (a note's mark), so it may still change
    };
    std::vector<Format> m_formats;
    size_t m_handedFormats = 0; ///< the first of m_formats no batch has taken yet
    /// What the batches built with: m_formats as they were taken, and once a format has been
    /// inserted the document's own copy of it.
    struct BuiltFormat
    {
        QTextCharFormat format;
        bool shared = false;
    };
    std::vector<BuiltFormat> m_builtFormats;
    std::vector<std::shared_ptr<Batch>> m_spareBatches; ///< built, emptied, to be filled again
    std::mutex m_spareLock;

    /// The name of the image that shows pic at size (pixels), added to the document's resources
    /// when it is not there yet.
    QString pictureImage(const Picture &pic, QSizeF size);
    QString boxImage(QSizeF size);
    /// The format of a picture in text of style, its image added to the document.
    QTextImageFormat pictureFormat(const Picture &pic, const CharStyle &style);
    std::vector<QTextImageFormat> m_images; ///< of the batch's InsertImage, in order
    QSet<QString> m_imageNames;             ///< images already in the document's resources
    qint64 m_pixelBudget;                   ///< pixels pictures may still decode to
};

} // namespace rtf
