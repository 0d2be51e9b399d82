#pragma once

// A very long paragraph laid out in pieces: each piece is a run of the paragraph's lines with a
// QTextLayout of its own over that part of the text, so that an edit shapes and breaks again only
// the pieces it reaches; the pieces after it keep their lines and only move.
//
// Lines are broken as LazyTextLayout breaks a whole paragraph (as Qt's layout does). A piece's
// text goes on past its last line, so that the break and the shaping at its end see what follows
// them; a line is kept only when the line after it ended inside the piece's text. It starts with
// the line before its first one, laid out again and not shown: Qt measures the first line of a
// layout unlike the others (the right bearing of its last glyph).
//
// Qt shapes a paragraph in items: a new one where the format, the script or a tab starts, and
// after every 4096 characters of one; at an item's end a kerning pair is not kerned and the right
// bearing of a line's last glyph may be left out. A piece's layout is cut into the same items.

#include <QRectF>
#include <QString>
#include <QTextBlockFormat>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QTextBlock;

namespace richedit {

// Qt's layout keeps positions in 26.6 fixed point, cutting off what is finer.
double fx(double v);

// Gives a line of tl the width as Qt's layout does. A line that cannot reach a break opportunity
// soon (unbroken) is broken anywhere. A line that does not fit is broken anywhere, and then the
// paragraph's later lines at word boundaries only, which changes option (tl's text option) for
// them; wordOrAnywhere tells that the paragraph's own wrap mode is WrapAtWordBoundaryOrAnywhere,
// and anywhere is that option with WrapAnywhere.
void fitLine(QTextLayout *tl, QTextLine &line, double width, QTextOption &option, const QTextOption &anywhere,
             bool unbroken, bool wordOrAnywhere);

// A line that cannot reach a break opportunity within half this many characters is broken
// anywhere from its start: breaking at word boundaries first would look at the whole word for
// every line of it.
constexpr int longWord = 2048;

// Where a line starting at a given position may break, for the lines of one paragraph in order.
// Plain spaces are looked for first; only a stretch without one is analysed, once.
class BreakScanner
{
public:
    explicit BreakScanner(const QString &text) : m_text(text) {}
    // Whether a line starting at start has a break opportunity within longWord characters.
    bool breakAhead(int start);

private:
    const QString &m_text;
    int m_next = -1;
    bool m_found = false;
};

// How the lines of a paragraph are placed: what LazyTextLayout works out from the paragraph's
// and the document's formats.
struct LineSetup
{
    QTextBlockFormat format;
    QTextOption option;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    double xLeft = 0;      // the paragraph's layout position
    double left = 0;       // the lines' left and right edges
    double right = 0;
    double totalRight = 0; // right margin and indent, for the contents' width
    qreal scaling = 1;
    QFont font;
    const QPaintDevice *device = nullptr;
    bool operator==(const LineSetup &o) const;
};

class PiecedParagraph
{
public:
    /// Paragraphs at least this long are laid out in pieces.
    static constexpr int minimumLength = 16384;
    /// Whether block can be laid out in pieces with setup: long, left to right, wrapped, plain.
    static bool suits(const QTextBlock &block, const LineSetup &setup);

    /// Lays block out. With an edit (positions in the paragraph, after the edit) and pieces
    /// laid out before it with the same setup, only the pieces the edit reaches are laid out
    /// again. Returns false when the paragraph cannot be laid out in pieces (a line too long
    /// for one), which leaves it empty.
    bool layOut(const QTextBlock &block, const LineSetup &setup, int from = -1, int removed = 0, int added = 0);
    bool isEmpty() const { return m_pieces.empty(); }

    /// The height the lines take, as the whole paragraph's layout would have it.
    double height() const { return m_height; }
    int lineCount() const { return m_lineCount; }
    /// Relative to the paragraph's layout position, as QTextLayout::boundingRect().
    QRectF boundingRect() const { return m_bounds; }
    /// The widest line's right end with the right margin, relative to the layout position.
    double contentsWidth() const { return m_contentsWidth; }

    /// A line of the paragraph: its layout, placed at origin + (0, top), and the paragraph's
    /// position of that layout's first character.
    struct Line
    {
        QTextLayout *layout = nullptr;
        QTextLine line;
        int offset = 0;
        double top = 0;
        bool isValid() const { return line.isValid(); }
        int start() const { return offset + line.textStart(); }
        int end() const { return start() + line.textLength(); }
    };
    Line line(int index) const;
    /// The lines QTextLayout::draw() would draw for a clip from top to bottom (relative to the
    /// layout position): from the last one above it to the last one reaching into it.
    std::pair<int, int> linesToDraw(double top, double bottom) const;
    /// The line holding position (a position where a line starts belongs to that line).
    int lineIndexOf(int position) const;
    /// The position a point (relative to the layout position) hits, as the hit test of a whole
    /// paragraph's lines finds it; exact tells whether the point is on a line's text.
    int hitTest(const QPointF &point, bool exactHit, bool *exact) const;
    /// Places every layout whose lines meet [top, bottom) at origin and calls f with it and its offset.
    template <typename F> void forEachPiece(const QPointF &origin, double top, double bottom, F f) const
    {
        for (const Piece &p : m_pieces) {
            if (p.top > bottom)
                break;
            if (p.top + p.height < top)
                continue;
            p.layout->setPosition(origin + QPointF(0, p.top));
            f(*p.layout, p.text, p.start, p.end, &p == &m_pieces.back());
        }
    }

private:
    struct Piece
    {
        int text = 0;  // where the layout's text starts: the line before the piece's first
        int skip = 0;  // that line, when it is there
        int start = 0;
        int end = 0;
        int textEnd = 0;
        std::vector<int> cuts; // where Qt's items start inside its text
        int lastStart = 0; // the last line's start, and the wrap mode there
        QTextOption::WrapMode lastMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
        double top = 0;
        double height = 0;
        int lines = 0;
        int firstLine = 0;
        double excess = 0; // how far the last line's own height reaches below its advance
        double width = 0;
        QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere; // at its start
        std::unique_ptr<QTextLayout> layout;

        // The same lines over the same text, which now stands by characters further on.
        void moveBy(int by)
        {
            for (int &cut : cuts)
                cut += by;
            textEnd += by;
            text += by;
            start += by;
            end += by;
            lastStart += by;
        }
    };
    struct State
    {
        double y = 0;
        double bottom = 0;
        QTextOption::WrapMode mode;
    };
    bool layOutPiece(Piece &piece, State &state, const QString &text, const QList<QTextLayout::FormatRange> &formats,
                     const std::vector<int> &items);
    void finish();

    LineSetup m_setup;
    std::vector<Piece> m_pieces;
    int m_length = 0;
    double m_height = 0;
    double m_lastBottom = 0;
    int m_lineCount = 0;
    QRectF m_bounds;
    double m_contentsWidth = 0;
};

} // namespace richedit
