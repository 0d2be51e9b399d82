#pragma once

// The editing area's document layout for big documents: it lays out the paragraphs that are
// painted, hit or asked for (and those just above them) at once, estimates the height of the
// others and lays those out in the background in slices short enough that the editor never
// stalls. A change lays out only the paragraphs it touched, wherever it is in the document.
//
// It places lines exactly as Qt's own layout of a QTextEdit does (margins, indents, alignment,
// line heights, tabs, list items with their markers, pictures). A table of the document's top
// level is laid out as one piece when it is needed, by Qt's own layout in a document that holds
// a copy of it alone; its paragraphs get the lines that layout gave the copy's. Other frames,
// rulers and other objects are left to Qt's layout (canLayOut()).

#include <QAbstractTextDocumentLayout>
#include <QPointF>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class QTextBlockFormat;
class QTextFrame;
class QTextLayout;
class QTextLine;
class QTextTable;
namespace richedit {
class PiecedParagraph;
}

class LazyTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit LazyTextLayout(QTextDocument *doc);

    ~LazyTextLayout() override;

    /// Whether doc holds only what this layout lays out: paragraphs, list items, pictures and
    /// tables, but no other frames, rulers or other objects.
    static bool canLayOut(const QTextDocument &doc);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    /// True once every paragraph and every band of a big table has been laid out (none is
    /// estimated any more).
    bool isComplete() const { return m_pending == 0 && m_bandsPending == 0; }
    /// Lays out every paragraph that is still estimated.
    void layOutAll();
    /// How many bands of rows a table of the top level is laid out in (0: as one piece, or not
    /// yet laid out), and (laidOut) how many of them are laid out; the others are estimated.
    int tableBands(const QTextFrame *table, int *laidOut = nullptr) const;

    // A very long paragraph is laid out in pieces, each with a QTextLayout of its own, so that
    // typing in it shapes only the piece typed in; its QTextBlock::layout() then holds no lines.
    // What the editor asks of the lines of any paragraph it asks here.

    /// Whether any paragraph is laid out in pieces, and whether the one holding position is.
    bool hasPieces() const;
    bool inPieces(int position) const;
    /// The caret's place at position: x, and the top and height of its line.
    QRectF caretRect(int position) const;
    /// Where Home (end false) or End (end true) moves the caret at position.
    int lineEdge(int position, bool end) const;
    /// The position nearest x (document coordinates) on the line lines below (above when
    /// negative) the one holding position, as the arrow keys move; -1 when there is none.
    int lineMove(int position, qreal x, int lines) const;
    /// Lines of a paragraph: their count, and each with its layout and the paragraph's
    /// position of that layout's first character; origin receives the layout's position.
    int lineCount(const QTextBlock &block) const;
    QTextLine lineAt(const QTextBlock &block, int index, int *offset, QPointF *origin) const;
    /// The index of the line of block that holds the paragraph's position rel.
    int lineIndex(const QTextBlock &block, int rel) const;

signals:
    /// Paragraphs whose top was at y grew by delta when their estimated height was replaced by
    /// the laid-out one (x of each point is y, its y the delta). A view showing a part below
    /// one of them moves by delta to keep showing the same text.
    void estimatesReplaced(const QList<QPointF> &changes);
    /// Something was added that only Qt's own layout lays out (a frame, a ruler).
    void needsFullLayout();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format) override;

private:
    // Heights of the paragraphs, each with the space before it, as a Fenwick tree so that the
    // top of a paragraph and the paragraph at a height are found in log time.
    void rebuildTree();
    void addHeight(int block, double delta);
    double topOf(int block) const;
    int blockAt(double y) const;
    double contentTop() const;

    void resetAll();
    void notifySize();
    double frameLeft() const;
    QTextLayout *placed(const QTextBlock &block) const;
    void drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                   const QRectF &clip, int cursorWidth) const;
    void drawMarker(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                    const QTextCharFormat *selection) const;
    // Paints block's background over bounds and returns the selections on it, in the
    // paragraph's positions; lineAt gives the start and the length of the line holding a
    // position, for a selection of the caret's whole line. selectedFrom (when given) receives
    // the format of a selection that starts before the paragraph.
    QList<QTextLayout::FormatRange> drawBackground(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                                   const QRectF &bounds,
                                                   const std::function<std::pair<int, int>(int)> &lineAt,
                                                   const QTextCharFormat **selectedFrom) const;
    // Where text is drawn: the page between the frame's side margins, within the clip.
    QRectF textClipOf(const PaintContext &context) const;
    void layOutBlock(int number, QList<QPointF> *changes) const;
    void recordHeight(int number, const QTextBlock &block, double top, double height, int lines,
                      QList<QPointF> *changes) const;
    void ensureLaidOut(int number) const;
    void ensureAround(int number) const;
    double estimateHeight(const QTextBlock &block) const;
    double spaceBefore(const QTextBlock &block) const;
    void backgroundSlice();
    void scheduleBackground() const;
    void deferBackground();
    void checkNewFormats();

    // A table of the top level, laid out by Qt's layout in a document of its own.
    struct Copy;
    struct Band;
    std::unique_ptr<QTextDocument> copyDocument(const QTextCursor &selection, double above) const;
    bool layOutBands(Copy &c, QTextTable *table) const;
    bool layOutBand(Copy &c, QTextTable *table, Band &band, double target) const;
    bool bandEdit(int from, int charsRemoved, int charsAdded);
    void copyBandLines(const Copy &c, const QTextTable *table, const Band &band) const;
    void drawBand(QPainter *painter, const PaintContext &context, Copy &c, size_t index, int cursorWidth) const;
    int bandToCopy(const Copy &c, const Band &band, int position) const;
    int bandFromCopy(const Copy &c, const Band &band, int position) const;
    const Band *bandOf(const Copy &c, int position) const;
    size_t bandIndexOf(const Copy &c, int position) const;
    // A band's estimated extent replaced by its laid-out one, which moves what is below it;
    // readyBand() lays band index out when it is not yet and tells whether c is still in
    // bands (a band wider than the others has it laid out whole).
    void setBandExtent(Copy &c, size_t index, double extent, QList<QPointF> *changes) const;
    bool readyBand(Copy &c, size_t index, QList<QPointF> *changes) const;
    bool readyAround(Copy &c, size_t index) const;
    bool readyAllBands(Copy &c) const;
    void unband(Copy &c, QList<QPointF> *changes) const;
    bool layOutPendingBand(QList<QPointF> *changes) const;
    QTextFrame *frameOf(const QTextBlock &block) const;
    int headOf(const QTextFrame *frame) const;
    Copy &copyOf(QTextFrame *frame, bool toDraw = false) const;
    void layOutFrame(QTextFrame *frame, QList<QPointF> *changes) const;
    void drawFrame(QPainter *painter, const PaintContext &context, QTextFrame *frame, int cursorWidth) const;
    double frameShift(const QTextFrame *frame) const;
    bool emptyBeforeTable(const QTextBlock &block) const;
    QTextFrame *tableBefore(const QTextBlock &block) const;
    double lineEstimate() const;

    QTextDocument *m_doc;
    // Mutable: laying out on demand is what the const queries of the layout interface do.
    mutable std::vector<double> m_height;
    mutable std::vector<unsigned char> m_exact;
    mutable std::vector<double> m_gap;
    mutable std::vector<double> m_tree;
    mutable double m_total = 0;
    mutable int m_pending = 0;
    mutable int m_next = 0;
    mutable double m_exactChars = 0, m_exactHeight = 0, m_exactLines = 0;
    // The default font's measures, for estimates before any paragraph has been laid out: taken
    // once for all the paragraphs, not once for each.
    mutable QFont m_estimateFont;
    mutable double m_estimateCharWidth = -1, m_estimateLine = 0;
    double m_reportedTotal = -1;
    mutable double m_contentsWidth = 0;
    int m_formatsSeen = 0;
    double m_width = 0;
    mutable QTimer m_background;
    // The paragraphs laid out in pieces, by number (null for the others), and the edit that
    // documentChanged() is laying out, in the paragraph it is in.
    mutable std::vector<std::shared_ptr<richedit::PiecedParagraph>> m_pieces;
    mutable bool m_someInPieces = false; // false: none of m_pieces is set
    struct Edit
    {
        int block = -1, from = 0, removed = 0, added = 0;
    };
    Edit m_edit;
    richedit::PiecedParagraph *pieces(int block) const;
    void drawPieces(QPainter *painter, const PaintContext &context, const QTextBlock &block, const QRectF &clip,
                    int cursorWidth) const;
    using Frames = std::unordered_map<const QTextFrame *, std::unique_ptr<Copy>>;
    Frames::iterator forget(Frames::iterator it) const;
    mutable Frames m_frames;
    mutable std::multiset<double> m_frameWidths;
    mutable quint64 m_uses = 0;
    mutable int m_copies = 0;
    mutable int m_bandsPending = 0; // bands of tables not laid out yet
    mutable bool m_copying = false;
};
