#include "platform/trichedit_pieces.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace richedit {

namespace {

// The text each piece is laid out over. A piece holds the lines that start in it, less the last
// ones, whose breaks may depend on what follows its text.
constexpr int pieceText = 8192;
// What a line's break and shaping may look at past its end (a break opportunity after spaces, a
// kerning pair); a line is kept when the line after it ends this far before the piece's text does.
constexpr int lookAhead = 32;
// An edit may change the lines that end this far before it: the word it is in may now fit on
// the line above, or no longer fit.
constexpr int reachBack = longWord + 64;

bool rightToLeftText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x0590)
            continue;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Where Qt's layout of a paragraph of text with formats (left to right, no capitals) starts its
// items: where a format starts, where a run of one script starts (characters of no script of
// their own and marks going with the run before them), at a tab and after it, at a line
// separator and after a run of them, and after 4096 characters of one item.
std::vector<int> itemStarts(const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    const int length = int(text.size());
    std::vector<unsigned char> scriptStart(size_t(length) + 1, 0);
    QChar::Script script = QChar::Script_Common;
    for (int i = 0; i < length; ++i) {
        const int at = i;
        char32_t ucs4 = text.at(i).unicode();
        if (QChar::isHighSurrogate(ucs4) && i + 1 < length && text.at(i + 1).isLowSurrogate())
            ucs4 = QChar::surrogateToUcs4(char16_t(ucs4), text.at(++i).unicode());
        const QChar::Script next = QChar::script(ucs4);
        if (next == script || next <= QChar::Script_Common)
            continue;
        if (script <= QChar::Script_Common) {
            script = next;
            continue;
        }
        const QChar::Category category = QChar::category(ucs4);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        scriptStart[size_t(at)] = 1;
        script = next;
    }
    enum { None, Separator, Tab };
    const auto flags = [&](int i) {
        const char16_t c = text.at(i).unicode();
        return c == u'\t' ? Tab : c == QChar::LineSeparator ? Separator : None;
    };
    std::vector<int> out;
    for (const QTextLayout::FormatRange &r : formats) {
        const int a = r.start, b = std::min(length, r.start + r.length);
        if (a >= b)
            continue;
        int start = a;
        out.push_back(a);
        for (int i = a + 1; i < b; ++i) {
            const int f = flags(i);
            if (scriptStart[size_t(i)] || f != flags(i - 1) || f == Tab || i - start >= 4096) {
                out.push_back(i);
                start = i;
            }
        }
    }
    return out;
}

} // namespace

double fx(double v)
{
    // Qt's layout cuts off what is finer than its fixed point.
    return double(qint64(v * 64)) / 64;
}

void fitLine(QTextLayout *tl, QTextLine &line, double width, QTextOption &option, const QTextOption &anywhere,
             bool unbroken, bool wordOrAnywhere)
{
    if (unbroken)
        tl->setTextOption(anywhere);
    line.setLineWidth(width);
    if (unbroken)
        tl->setTextOption(option);
    if (fx(line.naturalTextWidth()) <= width)
        return;
    line.setLineWidth(width);
    if (fx(line.naturalTextWidth()) <= width)
        return;
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setWrapMode(QTextOption::WrapAnywhere);
        tl->setTextOption(option);
    }
    line.setLineWidth(qMax<qreal>(line.naturalTextWidth(), width));
    if (option.wrapMode() == QTextOption::WrapAnywhere && wordOrAnywhere) {
        option.setWrapMode(QTextOption::WordWrap);
        tl->setTextOption(option);
    }
}

bool BreakScanner::breakAhead(int start)
{
    const int near = std::min<int>(m_text.size(), start + 64);
    for (int i = start + 1; i < near; ++i) {
        const char16_t c = m_text.at(i).unicode();
        if (c == u' ' || c == u'\t' || c == u'-')
            return true;
    }
    if (std::min<int>(m_text.size(), start + longWord) == m_text.size())
        return true;
    if (start >= m_next) {
        const int end = std::min<int>(m_text.size(), start + longWord);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, m_text.constData() + start, end - start);
        const int next = finder.toNextBoundary();
        m_found = next > 0 && next < end - start;
        // Up to the opportunity found, no line can break before it; without one, the lines
        // starting in the first half of the stretch cannot reach one either (half of it is
        // far wider than any line).
        m_next = m_found ? start + next : start + (end - start) / 2;
    }
    return m_found;
}

bool LineSetup::operator==(const LineSetup &o) const
{
    return format == o.format && option.wrapMode() == o.option.wrapMode()
        && option.alignment() == o.option.alignment() && option.flags() == o.option.flags()
        && option.tabs() == o.option.tabs() && option.tabStopDistance() == o.option.tabStopDistance()
        && direction == o.direction && xLeft == o.xLeft && left == o.left && right == o.right
        && totalRight == o.totalRight && scaling == o.scaling && font == o.font && device == o.device;
}

bool PiecedParagraph::suits(const QTextBlock &block, const LineSetup &setup)
{
    if (block.length() < minimumLength || block.textList() || setup.direction != Qt::LeftToRight)
        return false;
    const QTextOption::WrapMode mode = setup.option.wrapMode();
    if (mode == QTextOption::NoWrap || mode == QTextOption::ManualWrap)
        return false;
    if (setup.option.flags() & (QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators
                                | QTextOption::ShowDocumentTerminator | QTextOption::IncludeTrailingSpaces))
        return false;
    if (!block.layout()->preeditAreaText().isEmpty())
        return false;
    // Of one format: Qt counts the characters of an item from where a format starts, and a
    // piece's layout, which is not a paragraph's, from its own start only.
    const QList<QTextLayout::FormatRange> formats = block.textFormats();
    if (formats.size() != 1 || formats.front().format.fontCapitalization() != QFont::MixedCase)
        return false;
    return !rightToLeftText(block.text());
}

bool PiecedParagraph::layOutPiece(Piece &piece, State &state, const QString &text,
                                  const QList<QTextLayout::FormatRange> &formats, const std::vector<int> &items)
{
    // The layout's text starts and ends where Qt's items do, so that it has the same items as
    // Qt's layout of the whole paragraph.
    const int s = piece.start;
    const int length = int(text.size());
    auto item = std::upper_bound(items.begin(), items.end(), s) - 1;
    // A line before the piece's first of nothing but spaces cannot be laid out to end where it
    // does: the layout then starts one item earlier.
    while (item != items.begin() && *item < s && text.mid(*item, s - *item).trimmed().isEmpty())
        --item;
    const int c = *item;
    const auto after = std::lower_bound(items.begin(), items.end(), s + pieceText);
    const int e = after == items.end() ? length : *after;
    const bool last = e == length;
    // The piece ends before the first line that starts past the last of Qt's items that starts
    // well inside its text, so that the next piece's layout, which starts there, has little
    // text before its first line.
    const auto inside = std::upper_bound(items.begin(), items.end(), e - 512);
    const int boundary = inside != items.begin() ? *(inside - 1) : -1;
    piece.text = c;
    piece.skip = s > c ? 1 : 0;
    piece.layout = std::make_unique<QTextLayout>(text.mid(c, e - c), m_setup.font,
                                                 const_cast<QPaintDevice *>(m_setup.device));
    QTextLayout *tl = piece.layout.get();
    piece.textEnd = e;
    piece.cuts.assign(std::upper_bound(items.begin(), items.end(), c), std::lower_bound(items.begin(), items.end(), e));
    // The formats, cut where Qt's items start: a format range's ends start items.
    QList<QTextLayout::FormatRange> mine;
    auto cut = piece.cuts.begin();
    for (const QTextLayout::FormatRange &r : formats) {
        int a = std::max(r.start, c);
        const int b = std::min(r.start + r.length, e);
        while (a < b) {
            while (cut != piece.cuts.end() && *cut <= a)
                ++cut;
            const int to = cut != piece.cuts.end() && *cut < b ? *cut : b;
            mine.append({a - c, to - a, r.format});
            a = to;
        }
    }
    tl->setFormats(mine);

    const QTextBlockFormat &format = m_setup.format;
    const bool wordOrAnywhere = m_setup.option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    QTextOption anywhere = m_setup.option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    const State begin = state;
    double widest = 0;
    // What each line leaves for the next (the context line leaves nothing).
    struct After
    {
        State state;
        double widest;
        int lastStart;
        QTextOption::WrapMode lastMode, mode;
    };
    std::vector<After> trail;
    int lastStart = s;
    QTextOption::WrapMode lastMode = state.mode;

    // Lays out up to limit lines from the layout's start; with stop, stops at the first line that
    // ends within lookAhead of the text's end and returns how many lines before it are sure.
    const auto run = [&](int limit, bool stop) {
        state = begin;
        widest = 0;
        trail.clear();
        QTextOption option = m_setup.option;
        option.setWrapMode(begin.mode);
        tl->setTextOption(option);
        BreakScanner breaks(text);
        int count = 0;
        int sure = -1;
        tl->beginLayout();
        if (piece.skip) {
            // The text before the piece's first line, on a line of its own that is not shown.
            tl->setTextOption(anywhere);
            QTextLine line = tl->createLine();
            line.setNumColumns(s - c);
            // Above the piece's lines (QTextLayout::draw() expects its lines in order, and
            // their places within its fixed point range).
            line.setPosition(QPointF(0, -1e6));
            tl->setTextOption(option);
            if (line.textStart() + line.textLength() != s - c) {
                tl->endLayout();
                return -2;
            }
            ++count;
        }
        while (count < limit) {
            QTextLine line = tl->createLine();
            if (!line.isValid())
                break;
            lastStart = c + line.textStart();
            lastMode = option.wrapMode();
            line.setLeadingIncluded(true);
            double left = m_setup.left, right = m_setup.right;
            if (c + line.textStart() == 0) {
                const double textIndent = fx(format.textIndent());
                left += textIndent;
            }
            const bool unbroken = wordOrAnywhere && !breaks.breakAhead(c + line.textStart());
            fitLine(tl, line, right - left, option, anywhere, unbroken, wordOrAnywhere);
            ++count;
            const qreal rawHeight = std::ceil(line.ascent() + line.descent() + line.leading());
            const double lineHeight = fx(format.lineHeight(rawHeight, m_setup.scaling));
            const double lineBottom = fx(format.lineHeight(line.height(), m_setup.scaling));
            double adjustment = 0;
            if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
                adjustment = fx(line.ascent() + qMax(line.leading(), qreal(0))) - fx(lineHeight * 4 / 5);
            else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
                adjustment = fx(line.height()) - lineHeight;
            line.setPosition(QPointF(left - m_setup.xLeft, state.y - begin.y - adjustment));
            widest = std::max(widest, fx(line.x() + line.naturalTextWidth()) + m_setup.totalRight);
            state.bottom = state.y + lineBottom;
            state.y += lineHeight;
            trail.push_back({state, widest, lastStart, lastMode, option.wrapMode()});
            if (stop && c + line.textStart() + line.textLength() + lookAhead > e) {
                sure = count - 2;
                break;
            }
            // The first line at or past the item the piece ends at: the lines before it are
            // the piece's, and the ones after it are not needed.
            if (stop && boundary > s && c + line.textStart() >= boundary && count > piece.skip + 1) {
                sure = count - 1;
                break;
            }
        }
        tl->endLayout();
        state.mode = option.wrapMode();
        return sure;
    };

    int lines;
    if (last) {
        if (run(INT_MAX, false) == -2)
            return false;
        lines = tl->lineCount();
    } else {
        lines = run(INT_MAX, true);
        if (boundary > s) {
            for (int i = piece.skip; i < lines; ++i)
                if (c + tl->lineAt(i).textStart() >= boundary) {
                    lines = i;
                    break;
                }
        }
        if (lines <= piece.skip || tl->lineCount() <= lines)
            return false;
        // The lines after the kept ones stay, out of sight: Qt places a caret past a line's
        // end and draws a selection over it unlike on a paragraph's last line.
        for (int i = lines; i < tl->lineCount(); ++i)
            tl->lineAt(i).setPosition(QPointF(0, 1e6));
        const After &kept = trail[size_t(lines - piece.skip - 1)];
        state = kept.state;
        state.mode = kept.mode;
        widest = kept.widest;
        lastStart = kept.lastStart;
        lastMode = kept.lastMode;
    }
    if (lines <= piece.skip)
        return false;
    const QTextLine final = tl->lineAt(lines - 1);
    piece.end = c + final.textStart() + final.textLength();
    if (!last && piece.end <= s)
        return false;
    piece.lines = lines - piece.skip;
    piece.height = state.y - begin.y;
    piece.excess = state.bottom - state.y;
    piece.width = widest;
    piece.lastStart = lastStart;
    piece.lastMode = lastMode;
    return true;
}

bool PiecedParagraph::layOut(const QTextBlock &block, const LineSetup &setup, int from, int removed, int added)
{
    // Laid out before and not changed since: the lines stand (the paragraph's place may have
    // moved, which its pieces do not hold).
    if (from < 0 && !m_pieces.empty() && setup == m_setup && m_length == block.length() - 1)
        return true;
    const QString text = block.text();
    const QList<QTextLayout::FormatRange> formats = block.textFormats();
    const std::vector<int> items = itemStarts(text, formats);
    const bool incremental = from >= 0 && !m_pieces.empty() && setup == m_setup;
    m_setup = setup;
    std::vector<Piece> old;
    old.swap(m_pieces);
    size_t first = 0;
    if (incremental) {
        const int reach = std::max(0, from - reachBack);
        while (first + 1 < old.size() && old[first + 1].start <= reach)
            ++first;
        for (size_t k = 0; k < first; ++k)
            m_pieces.push_back(std::move(old[k]));
    } else {
        old.clear();
    }
    State state;
    state.mode = setup.option.wrapMode();
    int start = 0;
    if (first < old.size()) {
        state.y = old[first].top;
        state.mode = old[first].mode;
        start = old[first].start;
    }
    const int delta = added - removed;
    const int oldLength = m_length;
    // The old text at x (old positions), where the new text still holds it; -1 inside what the
    // edit removed.
    const auto sameAsOld = [&](int x, int length, int at) {
        // Whether old [x, x + length) is new [at, at + length).
        while (length > 0) {
            int source, run;
            if (x < from) {
                source = x;
                run = std::min(length, from - x);
            } else if (x >= from + removed) {
                source = x + delta;
                run = length;
            } else {
                return false;
            }
            if (QStringView(text).mid(source, run) != QStringView(text).mid(at, run))
                return false;
            x += run;
            at += run;
            length -= run;
        }
        return true;
    };
    // Whether the old piece p lays out the same lines when its text starts shift characters
    // later: the same text, what its lines' breaks looked at past it, the same wrap mode at its
    // start, the first line's indent where it had one.
    const auto fitsShifted = [&](const Piece &p, int shift) {
        if (!p.layout || p.mode != state.mode)
            return false;
        const int c = p.text + shift, e = p.textEnd + shift;
        if (c < 0 || e > text.size() || (p.text == 0) != (c == 0))
            return false;
        if (QStringView(text).mid(c, e - c) != QStringView(p.layout->text()))
            return false;
        const int tail = std::min(oldLength, p.textEnd + longWord) - p.textEnd;
        if (tail != std::min<int>(text.size(), e + longWord) - e)
            return false;
        return sameAsOld(p.textEnd, tail, e);
    };
    size_t j = first;
    size_t next = first; // the old pieces before it are used or passed
    while (true) {
        Piece piece;
        piece.start = start;
        piece.top = state.y;
        piece.mode = state.mode;
        if (!layOutPiece(piece, state, text, formats, items)) {
            m_pieces.clear();
            m_length = 0;
            return false;
        }
        const int end = piece.end;
        m_pieces.push_back(std::move(piece));
        if (end >= text.size())
            break;
        start = end;
        if (!incremental || end < from + added + lookAhead)
            continue;
        // The old piece that starts where this one ends, past what the edit changed, keeps
        // its lines: they only move.
        const int oldStart = end - delta;
        j = std::max(j, next);
        while (j < old.size() && old[j].start < oldStart)
            ++j;
        if (j < old.size() && old[j].start == oldStart && old[j].text >= from + removed + lookAhead
            && old[j].mode == state.mode) {
            const double shift = state.y - old[j].top;
            for (size_t k = j; k < old.size(); ++k) {
                old[k].moveBy(delta);
                old[k].top += shift;
                m_pieces.push_back(std::move(old[k]));
            }
            m_length = int(text.size());
            finish();
            return true;
        }
        // Text that repeats itself (one character over and over) may break where it broke
        // before, in the same places or some characters off, while its text moved by the edit:
        // an old piece near this end whose text is the same there keeps its lines, and so do
        // the ones after it as long as theirs is.
        const int window = 2 * pieceText;
        while (next < old.size() && old[next].start < end - window - std::abs(delta))
            ++next;
        // The nearest first: with text of one script, Qt's items are then where they were.
        std::vector<size_t> near;
        for (size_t k = next; k < old.size() && old[k].start <= end + window; ++k)
            near.push_back(k);
        std::sort(near.begin(), near.end(),
                  [&](size_t a, size_t b) { return std::abs(end - old[a].start) < std::abs(end - old[b].start); });
        size_t found = old.size();
        for (const size_t k : near)
            if (fitsShifted(old[k], end - old[k].start)) {
                found = k;
                break;
            }
        if (found == old.size())
            continue;
        const int shift = end - old[found].start;
        size_t k = found;
        for (; k < old.size() && start < text.size() && (k == found || fitsShifted(old[k], shift)); ++k) {
            Piece &p = old[k];
            p.moveBy(shift);
            p.top = state.y;
            state.y = p.top + p.height;
            state.bottom = state.y + p.excess;
            start = p.end;
            m_pieces.push_back(std::move(p));
            if (k + 1 < old.size())
                state.mode = old[k + 1].mode;
        }
        next = k;
        if (start >= text.size())
            break;
    }
    m_length = int(text.size());
    finish();
    return true;
}

void PiecedParagraph::finish()
{
    m_lineCount = 0;
    m_bounds = QRectF();
    m_contentsWidth = 0;
    // As QTextLayout::boundingRect() of all the lines.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool firstLine = true;
    for (Piece &p : m_pieces) {
        p.firstLine = m_lineCount;
        for (int i = p.skip; i < p.skip + p.lines; ++i) {
            const QTextLine l = p.layout->lineAt(i);
            const double y = l.y() + p.top;
            if (firstLine) {
                xmin = l.x();
                ymin = y;
                firstLine = false;
            }
            xmin = std::min(xmin, l.x());
            ymin = std::min(ymin, y);
            xmax = std::max(xmax, l.x() + std::max(l.width(), l.naturalTextWidth()));
            ymax = std::max(ymax, y + l.height());
        }
        m_lineCount += p.lines;
        m_contentsWidth = std::max(m_contentsWidth, p.width);
    }
    m_bounds = QRectF(xmin, ymin, xmax - xmin, ymax - ymin);
    const Piece &last = m_pieces.back();
    m_height = last.top + last.height + std::max(0.0, last.excess);
}

PiecedParagraph::Line PiecedParagraph::line(int index) const
{
    Line out;
    if (index < 0 || index >= m_lineCount)
        return out;
    const auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), index,
                                     [](int i, const Piece &p) { return i < p.firstLine; }) - 1;
    out.layout = it->layout.get();
    out.line = it->layout->lineAt(index - it->firstLine + it->skip);
    out.offset = it->text;
    out.top = it->top;
    return out;
}

std::pair<int, int> PiecedParagraph::linesToDraw(double top, double bottom) const
{
    // As QTextLayout::draw() goes through its lines, which are in order.
    int lo = 0, hi = m_lineCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const Line l = line(mid);
        if (l.top + l.line.y() + l.line.height() < top)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int first = std::max(0, lo - 1);
    lo = first;
    hi = m_lineCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const Line l = line(mid);
        if (l.top + l.line.y() > bottom)
            hi = mid;
        else
            lo = mid + 1;
    }
    return {first, lo};
}

int PiecedParagraph::lineIndexOf(int position) const
{
    if (m_pieces.empty())
        return -1;
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), position,
                               [](int pos, const Piece &p) { return pos < p.start; });
    if (it != m_pieces.begin())
        --it;
    const QTextLayout *tl = it->layout.get();
    const int rel = position - it->text;
    for (int i = 0; i < it->lines; ++i) {
        const QTextLine l = tl->lineAt(i + it->skip);
        if (l.textStart() + l.textLength() > rel)
            return it->firstLine + i;
    }
    return it->firstLine + it->lines - 1;
}

int PiecedParagraph::hitTest(const QPointF &point, bool exactHit, bool *exact) const
{
    *exact = false;
    if (m_pieces.empty())
        return 0;
    // The piece whose lines reach below the point; the lines of the pieces before it are all
    // above it.
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), point.y(),
                               [](double y, const Piece &p) { return y < p.top + p.height; });
    if (it == m_pieces.end())
        --it;
    int offset = it == m_pieces.begin() ? 0 : it->start;
    const QTextLayout *tl = it->layout.get();
    const QPointF pos = point - QPointF(0, it->top);
    for (int i = it->skip; i < it->skip + it->lines; ++i) {
        const QTextLine line = tl->lineAt(i);
        const QRectF lr = line.naturalTextRect();
        if (lr.top() > pos.y()) {
            offset = qMin(offset, it->text + line.textStart());
        } else if (lr.bottom() <= pos.y()) {
            offset = qMax(offset, it->text + line.textStart() + line.textLength());
        } else {
            *exact = lr.left() <= pos.x() && lr.right() >= pos.x();
            return it->text
                + line.xToCursor(pos.x(), exactHit ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
        }
    }
    return offset;
}

} // namespace richedit
