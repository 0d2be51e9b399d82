#include "builder.h"

#include "document.h"
#include "buildthread.h"
#include "kept.h"

#include <QHashFunctions>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>


namespace rtf {

namespace {

// Qt finds a format in a document's collection by a hash that adds up the hashes of its
// properties, and hashes a list of tab stops by its length alone: paragraphs with different
// stops, or runs whose text and highlight colours add up to the same number, would all collide,
// and every look-up would compare against all of them. Each format therefore carries one more
// property, a hash of everything it was made from under the process's random seed, which
// spreads them apart. Nothing reads it.
constexpr int SpreadProperty = QTextFormat::UserProperty + 0x7A00;

int spread(size_t hash)
{
    return int(quint32(hash ^ (quint64(hash) >> 32)));
}

int spreadOf(const CharStyle &s)
{
    size_t h = QHashSeed::globalSeed();
    if (s.font)
        h = qHashMulti(h, s.font->name, s.font->charset, s.font->pitch);
    for (const FieldInfo *field = s.field; field; field = field->outer)
        h = qHashMulti(h, field->id);
    // Kept words are byte arrays, which Qt hashes by their type alone.
    if (s.kept)
        h = qHash(*s.kept, h);
    if (s.anchor)
        h = qHashMulti(h, s.anchor->serial);
    return spread(qHashMulti(h, s.size, s.foreground, s.background, s.hasForeground, s.hasBackground, s.bold, s.italic,
                             s.strike, s.hidden, s.underline, s.valign, s.underlineKind, s.doubleStrike));
}

int spreadOf(const ParaStyle &p)
{
    size_t h = qHashMulti(QHashSeed::globalSeed(), p.align, p.lineMultiple, p.leftIndent, p.rightIndent, p.firstIndent,
                          p.spaceBefore, p.spaceAfter, p.lineSpacing);
    if (p.tabs)
        for (const TabStop &t : *p.tabs)
            h = qHashMulti(h, t.position, t.kind, t.leader);
    if (p.kept)
        h = qHash(*p.kept, h);
    return spread(qHashMulti(h, p.pageBreakBefore, p.breakBefore));
}

// Whether Qt's own hash of the block format of p tells it apart from others: it hashes each
// length by its value, but a list of tab stops by its length and a byte array by its type, so
// those need the spread. Every paragraph of a file can have a format of its own, and the spread
// is one more property for each.
bool needsSpread(const ParaStyle &p)
{
    return (p.tabs && !p.tabs->empty()) || p.kept;
}

// A format's properties are a list that grows as they are set, each time to the next power of two
// bytes: a run's thirteen take 1 KiB where 536 bytes hold them. The document keeps the very list
// of every distinct format it is given, so a format is handed over with room for its own alone.
// merge() makes room for exactly what it adds to a list that exists.
template <typename Format>
Format compacted(const Format &f)
{
    if (f.propertyCount() < 3)
        return f;
    Format out;
    out.setProperty(SpreadProperty, 0);
    out.clearProperty(SpreadProperty);
    out.merge(f);
    return out;
}

} // namespace

DocumentBuilder::DocumentBuilder(QTextDocument &doc)
    : m_frame(doc.rootFrame()), m_cursor(&doc), m_runKey(keyOf(m_runStyle)), m_pixelBudget(PictureBudget)
{
    m_ops.reserve(BatchOps + 16);
    m_cursor.beginEditBlock();
}

DocumentBuilder::DocumentBuilder(const QTextCursor &cursor, const DocumentBuilder &outer)
    : m_frame(cursor.currentFrame()), m_cursor(cursor), m_runKey(keyOf(m_runStyle)), m_anchors(outer.m_anchors),
      m_imageNames(outer.m_imageNames), m_pixelBudget(outer.m_pixelBudget)
{
    m_ops.reserve(64);
    m_cursor.beginEditBlock();
}

// Only a read that failed leaves the builder unfinished, and then an exception is on its way:
// whatever the batch still holds is dropped rather than inserted, since inserting can throw
// again, and the edit block is closed so that the document stays usable.
DocumentBuilder::~DocumentBuilder()
{
    if (m_finished)
        return;
    try {
        m_cursor.endEditBlock();
    } catch (...) {
    }
}

void DocumentBuilder::setFirstPart(const FirstPart *first)
{
    m_firstPart = first && first->built ? first : nullptr;
}

QTextCharFormat DocumentBuilder::charFormat(const CharStyle &s)
{
    QTextCharFormat f;
    if (s.font) {
        if (!s.font->name.isEmpty()) {
            f.setFontFamilies(s.font->families.isEmpty() ? QStringList{s.font->name} : s.font->families);
            // QTextFormat hashes a QStringList by its type alone, so formats that differ only in
            // their face would all collide in the document's format collection; Qt's older
            // single-family property, holding the same face, tells them apart.
            f.setProperty(QTextFormat::FontFamily, s.font->name);
        }
        f.setProperty(CharsetProperty, s.font->charset);
        f.setProperty(PitchProperty, s.font->pitch);
    }
    if (s.size > 0)
        f.setFontPointSize(s.size / 2.0);
    // Off is stated too, so that a bold or italic area font does not show through.
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setUnderlineStyle(QTextCharFormat::UnderlineStyle(s.underline));
    f.setFontStrikeOut(s.strike);
    if (s.hasForeground)
        f.setForeground(QColor::fromRgb(s.foreground));
    if (s.hasBackground)
        f.setBackground(QColor::fromRgb(s.background));
    f.setVerticalAlignment(QTextCharFormat::VerticalAlignment(s.valign));
    if (s.hidden)
        f.setProperty(HiddenProperty, true);
    if (s.field)
        setField(f, *s.field);
    f.setProperty(SpreadProperty, spreadOf(s));
    if (s.underlineKind && s.underline)
        f.setProperty(UnderlineKindProperty, QByteArray(underlineKinds()[s.underlineKind].word));
    if (s.doubleStrike && s.strike)
        f.setProperty(DoubleStrikeProperty, true);
    if (s.kept) {
        f.setProperty(KeptCharProperty, *s.kept);
        showKeptCharWords(*s.kept, f);
    }
    if (s.anchor) {
        if (!s.anchor->noteMark.isEmpty())
            f.setProperty(NoteMarkProperty, s.anchor->noteMark);
        if (!s.anchor->after.isEmpty())
            f.setProperty(KeptAfterProperty, s.anchor->after);
        f.setProperty(KeptAnchorProperty, s.anchor->serial);
    }
    return compacted(f);
}

void DocumentBuilder::setField(QTextCharFormat &f, const FieldInfo &field)
{
    QVariantList fields;
    for (const FieldInfo *i = &field; i; i = i->outer)
        fields.prepend(QVariant(QVariantList{i->id, i->instruction, i->words}));
    f.setProperty(FieldProperty, fields);
    if (!field.href.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(field.href);
    }
}

QTextBlockFormat DocumentBuilder::blockFormat(const ParaStyle &p)
{
    QTextBlockFormat f;
    switch (p.align) {
    case ParaStyle::Center: f.setAlignment(Qt::AlignHCenter); break;
    case ParaStyle::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case ParaStyle::Justify: f.setAlignment(Qt::AlignJustify); break;
    default: break;
    }
    // Twips to pixels at 96 dpi: 1440 twips per inch.
    constexpr double px = 1.0 / 15.0;
    if (p.leftIndent)
        f.setLeftMargin(p.leftIndent * px);
    if (p.rightIndent)
        f.setRightMargin(p.rightIndent * px);
    if (p.list)
        f.setProperty(ListFirstIndentProperty, p.firstIndent);
    else if (p.firstIndent)
        f.setTextIndent(p.firstIndent * px);
    if (p.spaceBefore)
        f.setTopMargin(p.spaceBefore * px);
    if (p.spaceAfter)
        f.setBottomMargin(p.spaceAfter * px);
    if (p.lineSpacing > 0 && p.lineMultiple)
        f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(p.lineSpacing * px, QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0)
        f.setLineHeight(-double(p.lineSpacing) * px, QTextBlockFormat::FixedHeight);
    if (p.tabs && !p.tabs->empty()) {
        QList<QTextOption::Tab> tabs;
        tabs.reserve(qsizetype(p.tabs->size()));
        QList<int> kept;
        for (const TabStop &t : *p.tabs) {
            if (t.kind == TabStop::Bar)
                continue;
            static constexpr QTextOption::TabType types[] = {QTextOption::LeftTab, QTextOption::CenterTab,
                                                             QTextOption::RightTab, QTextOption::DelimiterTab};
            tabs.append(QTextOption::Tab(t.position * px, types[t.kind],
                                         t.kind == TabStop::Decimal ? QChar(u'.') : QChar()));
        }
        if (!tabs.isEmpty())
            f.setTabPositions(tabs);
        // Qt draws neither leaders nor bar tabs: the stops are kept as the file has them.
        if (std::any_of(p.tabs->begin(), p.tabs->end(),
                        [](const TabStop &t) { return t.leader != TabStop::NoLeader || t.kind == TabStop::Bar; })) {
            for (const TabStop &t : *p.tabs)
                kept << t.position << t.kind << t.leader;
            f.setProperty(TabStopsProperty, QVariant::fromValue(kept));
        }
    }
    if (p.pageBreakBefore || p.breakBefore == ParaStyle::PageBreak)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    if (p.pageBreakBefore)
        f.setProperty(PageBreakBeforeProperty, true);
    if (p.breakBefore == ParaStyle::ColumnBreak)
        f.setProperty(ColumnBreakProperty, true);
    // Only where Qt's own hash needs it (a table cell's or a list item's plain paragraph then
    // also has the format a new block has).
    if (needsSpread(p))
        f.setProperty(SpreadProperty, spreadOf(p));
    if (p.kept) {
        f.setProperty(KeptParagraphProperty, *p.kept);
        showKeptParagraphWords(*p.kept, f);
    }
    if (p.list)
        placeListItem(p, f);
    return compacted(f);
}

inline DocumentBuilder::StyleKey DocumentBuilder::keyOf(const CharStyle &s)
{
    const quint64 flags = quint64(s.bold) | quint64(s.italic) << 1 | quint64(s.strike) << 2
        | quint64(s.hidden) << 3 | quint64(s.hasForeground) << 4 | quint64(s.hasBackground) << 5
        | quint64(s.underline) << 8 | quint64(s.valign) << 16;
    return {quint64(quintptr(s.font)), quint64(quint32(s.size)) << 32 | s.foreground,
            quint64(s.background) << 32 | flags, quint64(quintptr(s.field)),
            quint64(quintptr(s.kept.get())) ^ quint64(s.underlineKind) << 56 ^ quint64(s.doubleStrike) << 63,
            quint64(quintptr(s.anchor))};
}

inline size_t DocumentBuilder::homeSlot(const StyleKey &k, size_t mask)
{
    const quint64 mixed = (k.font ^ k.field ^ k.kept ^ k.anchor * 0xD6E8FEB86659FD93ull ^ k.sizeColor * 0x9E3779B97F4A7C15ull ^ k.backFlags * 0xC2B2AE3D27D4EB4Full)
        * 0x165667B19E3779F9ull;
    return size_t(mixed >> 32) & mask;
}

int DocumentBuilder::cachedFormat(const CharStyle &style)
{
    return cachedFormat(style, keyOf(style));
}

int DocumentBuilder::cachedFormat(const CharStyle &style, const StyleKey &key)
{
    size_t mask = m_slots.size() - 1;
    size_t h = homeSlot(key, mask);
    for (; m_slots[h].format >= 0; h = (h + 1) & mask) {
        if (m_slots[h].key == key)
            return m_slots[h].format;
    }
    const int index = int(m_formats.size());
    m_slots[h] = {key, index};
    m_formats.push_back({charFormat(style), style});
    // At most half full, so that a miss ends soon.
    if (m_formats.size() * 2 > m_slots.size()) {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        mask = m_slots.size() - 1;
        for (const Slot &s : old) {
            if (s.format < 0)
                continue;
            h = homeSlot(s.key, mask);
            while (m_slots[h].format >= 0)
                h = (h + 1) & mask;
            m_slots[h] = s;
        }
    }
    return index;
}

// A batch: the edits gathered between two builds, with what they refer to.
struct DocumentBuilder::Batch
{
    std::vector<Op> ops;
    std::vector<QTextBlockFormat> blockFormats; ///< m_opBlockFormats
    std::vector<char16_t> text;                 ///< m_text
    std::vector<QTextImageFormat> images;       ///< m_images
    std::vector<QByteArray> kept;               ///< m_kept
    std::vector<QTextCharFormat> formats;       ///< m_formats added since the batch before
    bool resetFormats = false;                  ///< m_formats start again empty after it
};

std::shared_ptr<DocumentBuilder::Batch> DocumentBuilder::takeBatch()
{
    std::shared_ptr<Batch> b;
    {
        std::lock_guard<std::mutex> lock(m_spareLock);
        if (!m_spareBatches.empty()) {
            b = std::move(m_spareBatches.back());
            m_spareBatches.pop_back();
        }
    }
    if (!b)
        b = std::make_shared<Batch>();
    // The spare's vectors, emptied, keep their room for the next batch.
    b->ops.swap(m_ops);
    b->blockFormats.swap(m_opBlockFormats);
    b->text.swap(m_text);
    b->images.swap(m_images);
    b->kept.swap(m_kept);
    if (m_ops.capacity() < BatchOps + 16)
        m_ops.reserve(BatchOps + 16);
    for (size_t i = m_handedFormats; i < m_formats.size(); ++i)
        b->formats.push_back(m_formats[i].format);
    m_handedFormats = m_formats.size();
    m_batchOps = std::min(m_batchOps * 2, BatchOps);
    m_pendingBlockFormat = -1;
    m_runStart = 0;
    // The look-up is for styles a document comes back to; one with a style of its own every few
    // runs would keep some 300 bytes for each beside Qt's. Past this many it starts again empty
    // (no op refers to an entry now), and the styles that come back are found by Qt.
    b->resetFormats = m_formats.size() >= MaxFormats;
    if (b->resetFormats) {
        m_formats.clear();
        m_handedFormats = 0;
        std::fill(m_slots.begin(), m_slots.end(), Slot());
    }
    return b;
}

void DocumentBuilder::runBatch()
{
    std::shared_ptr<Batch> b = takeBatch();
    const auto build = [this, b] {
        applyBatch(*b);
        std::lock_guard<std::mutex> lock(m_spareLock);
        m_spareBatches.push_back(b);
    };
    if (m_thread)
        m_thread->post(build);
    else
        build();
}

void DocumentBuilder::applyBatch(Batch &batch)
{
    for (QTextCharFormat &f : batch.formats)
        m_builtFormats.push_back({std::move(f)});
    const std::vector<Op> &ops = batch.ops;
    const std::vector<char16_t> &text = batch.text;
    size_t block = 0;
    const size_t count = ops.size();
    for (size_t i = 0; i < count; ++i) {
        const Op &op = ops[i];
#if defined(__GNUC__) || defined(__clang__)
        // The formats of a document with many of them are spread over more memory than the
        // cache keeps while Qt works, so our entry for the run two ahead is fetched while this
        // one is inserted. Only these ops hold an index into m_formats (an image's or a list's
        // is another table's).
        const auto hasCharFormat = [](const Op &o) {
            return o.format >= 0 && (o.kind == Op::InsertText || o.kind == Op::InsertBlock || o.kind == Op::SetBlockCharFormat);
        };
        if (i + 2 < count && hasCharFormat(ops[i + 2]))
            __builtin_prefetch(&m_builtFormats[size_t(ops[i + 2].format)]);
#endif
        switch (op.kind) {
        case Op::InsertText: {
            BuiltFormat &f = m_builtFormats[size_t(op.format)];
            m_cursor.insertText(QString::fromRawData(reinterpret_cast<const QChar *>(text.data() + op.start), op.length),
                                f.format);
            // The document keeps its own copy of a new format, with the hash Qt took of it;
            // inserting with that very copy from now on spares Qt hashing the format and
            // comparing it property by property for every run. The run just inserted is the
            // last fragment of the cursor's block, and its format is the document's object.
            if (!f.shared) {
                QTextBlock::iterator last = m_cursor.block().end();
                --last;
                f.format = last.fragment().charFormat();
                f.shared = true;
            }
            break;
        }
        case Op::InsertBlock:
            // Everything of the paragraphs before it is in place: the first part may be shown,
            // out of the edit block, inside which Qt's tree of frames still lags behind.
            if (m_firstPart && m_cursor.position() >= m_firstPart->characters) {
                const FirstPart *first = std::exchange(m_firstPart, nullptr);
                m_cursor.endEditBlock();
                m_framesMoved = false;
                first->built(*m_cursor.document());
                m_cursor.beginEditBlock();
            }
            m_cursor.insertBlock(batch.blockFormats[block++], m_builtFormats[size_t(op.format)].format);
            break;
        case Op::SetBlockFormat:
            m_cursor.setBlockFormat(batch.blockFormats[block++]);
            break;
        case Op::SetBlockCharFormat:
            m_cursor.setBlockCharFormat(m_builtFormats[size_t(op.format)].format);
            break;
        case Op::InsertImage:
            m_cursor.insertImage(batch.images[size_t(op.format)]);
            break;
        case Op::AddToList:
            addToList(size_t(op.format), *reinterpret_cast<const ListStyle *>(op.start), m_cursor);
            break;
        case Op::KeepAfter: {
            QTextCursor last(m_cursor);
            last.setPosition(m_cursor.position() - 1);
            last.setPosition(m_cursor.position(), QTextCursor::KeepAnchor);
            QTextCharFormat f = last.charFormat();
            f.setProperty(KeptAfterProperty, f.property(KeptAfterProperty).toByteArray() + batch.kept[size_t(op.start)]);
            if (!f.hasProperty(KeptAnchorProperty))
                f.setProperty(KeptAnchorProperty, op.format);
            last.setCharFormat(f);
            break;
        }
        case Op::KeepInBlock: {
            QTextBlockFormat f = m_cursor.blockFormat();
            const int property = int(op.length);
            f.setProperty(property, f.property(property).toByteArray() + batch.kept[size_t(op.start)]);
            // Kept bytes, which Qt hashes by their type alone, go into the spread: what the block
            // keeps as it stands, with its paragraph's (op.format).
            f.setProperty(SpreadProperty, spread(qHashMulti(size_t(quint32(op.format)), f.property(KeptSectionProperty).toByteArray(),
                                                            f.property(KeptLeadProperty).toByteArray())));
            m_cursor.setBlockFormat(f);
            break;
        }
        case Op::EndSection: {
            QTextBlockFormat f = m_cursor.blockFormat();
            f.setProperty(SectionEndProperty, true);
            m_cursor.setBlockFormat(f);
            break;
        }
        }
    }
    batch.ops.clear();
    batch.blockFormats.clear();
    batch.text.clear();
    batch.images.clear();
    batch.kept.clear();
    batch.formats.clear();
    if (batch.resetFormats)
        m_builtFormats.clear();
}

void DocumentBuilder::openBlock()
{
    m_blockPending = false;
    m_ops.push_back({Op::InsertBlock, cachedFormat(m_markStyle), 0, 0});
    m_pendingBlockFormat = qsizetype(m_opBlockFormats.size());
    m_opBlockFormats.push_back(m_blockFormat);
    m_blockEmpty = true;
    m_blockSection = std::move(m_nextSection);
    m_nextSection.clear();
}

// What is kept in the block's format joins it once the block has its own format, which a later
// SetBlockFormat would otherwise replace, and which the next block must not inherit.
void DocumentBuilder::keepInBlock()
{
    for (auto [bytes, property] : {std::pair{&m_blockSection, KeptSectionProperty}, std::pair{&m_blockLead, KeptLeadProperty}}) {
        if (bytes->isEmpty())
            continue;
        m_ops.push_back({Op::KeepInBlock, spreadOf(m_blockPara), qsizetype(m_kept.size()), property});
        // The block's format keeps these very bytes: a copy of their size, where what they were
        // gathered in has grown to the next power of two.
        m_kept.emplace_back(bytes->constData(), bytes->size());
        bytes->truncate(0);
    }
}

void DocumentBuilder::flushRun()
{
    const qsizetype length = qsizetype(m_text.size()) - m_runStart;
    if (length == 0)
        return;
    m_ops.push_back({Op::InsertText, cachedFormat(m_runStyle, m_runKey), m_runStart, length});
    m_runStart = qsizetype(m_text.size());
    if (m_ops.size() >= m_batchOps || m_runStart >= BatchChars)
        runBatch();
}

void DocumentBuilder::applyBlockFormat(const ParaStyle &para)
{
    if (para == m_blockPara)
        return;
    m_blockPara = para;
    m_blockFormat = blockFormat(para);
    if (m_pendingBlockFormat >= 0) {
        m_opBlockFormats[size_t(m_pendingBlockFormat)] = m_blockFormat;
        return;
    }
    m_ops.push_back({Op::SetBlockFormat, -1, 0, 0});
    m_opBlockFormats.push_back(m_blockFormat);
}

void DocumentBuilder::appendPlain(QStringView text, const CharStyle &style)
{
    if (m_blockPending)
        openBlock();
    if (!(style == m_runStyle)) {
        flushRun();
        m_runStyle = style;
        m_runKey = keyOf(style);
        // The run's format is looked up when the run ends; by then, while the reader works
        // through the next one, its slot can have come in from memory.
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&m_slots[homeSlot(m_runKey, m_slots.size() - 1)]);
#endif
    }
    m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
    m_blockEmpty = false;
}

namespace {

// Whether every character is from U+000E to U+2028, four at a time in one 64-bit word.
bool onlyPlainText(const char16_t *chars, qsizetype n)
{
    constexpr quint64 highs = 0x8000800080008000ull;
    quint64 outside = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, chars + i, 8);
        const quint64 low = w & ~highs;
        // With the top bit of each character put aside, adding 0x5FD7 reaches it from U+2029
        // on and adding 0x7FF2 from U+000E on, without carrying into the next character.
        outside |= ((low + 0x5FD75FD75FD75FD7ull) | w | ~(low + 0x7FF27FF27FF27FF2ull)) & highs;
    }
    for (; i < n; ++i)
        outside |= char16_t(chars[i] - 0x0E) >= char16_t(0x2029 - 0x0E);
    return !outside;
}

} // namespace

void DocumentBuilder::text(QStringView text, const CharStyle &style)
{
    if (text.isEmpty())
        return;
    // QTextCursor::insertText() would turn these into blocks or frame markers of its own.
    // Everything from U+000E to U+2028, nearly all text, is none of them.
    const char16_t *const chars = text.utf16();
    const qsizetype n = text.size();
    if (onlyPlainText(chars, n)) {
        appendPlain(text, style);
        return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (char16_t(c - 0x0E) < char16_t(0x2029 - 0x0E))
            continue;
        if (c == '\n' || c == '\r' || c == 0x2029) {
            appendPlain(text.sliced(start, i - start), style);
            if (c == '\r' && i + 1 < n && chars[i + 1] == u'\n')
                ++i;
            paragraph(m_blockPara, style);
            start = i + 1;
        } else if (c == QChar::ObjectReplacementCharacter) {
            // It marks pictures in the document; one that stands in the file's text is nothing,
            // and opens no paragraph: what is kept after it stands at the paragraph's start.
            if (i > start)
                appendPlain(text.sliced(start, i - start), style);
            start = i + 1;
        } else if (c == 0xFDD0 || c == 0xFDD1) {
            appendPlain(text.sliced(start, i - start), style);
            appendPlain(u"\uFFFD", style);
            start = i + 1;
        }
    }
    if (start < n)
        appendPlain(text.sliced(start), style);
}

void DocumentBuilder::paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty)
{
    if (ifNotEmpty && (m_blockPending || m_blockEmpty)) {
        if (para.breakBefore)
            m_waitingBreak = para.breakBefore;
        return;
    }
    if (m_blockPending)
        openBlock();
    flushRun();
    if (m_waitingBreak) {
        ParaStyle own = para;
        if (own.breakBefore == ParaStyle::NoBreak)
            own.breakBefore = m_waitingBreak;
        m_waitingBreak = 0;
        applyBlockFormat(own);
    } else {
        applyBlockFormat(para);
    }
    if (para.list)
        m_ops.push_back({Op::AddToList, listInstance(*para.list), qsizetype(quintptr(para.list)), 0});
    // The block's char format is its own mark's: an empty paragraph shows only its mark, whose
    // format sets the line's height, and the writer writes it at the paragraph's end. A new block
    // starts with its predecessor's, so only a mark that differs costs an edit.
    if (!m_markSet || !(style == m_markStyle))
        m_ops.push_back({Op::SetBlockCharFormat, cachedFormat(style), 0, 0});
    m_markStyle = style;
    m_markSet = true;
    keepInBlock();
    m_blockPending = true;
}

void DocumentBuilder::finish(const ParaStyle &para)
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_blockPending) {
        // The file's last paragraph, ended by the file rather than by \par, is a list item as
        // much as any other.
        flushRun();
        ParaStyle own = para;
        if (m_waitingBreak && own.breakBefore == ParaStyle::NoBreak)
            own.breakBefore = m_waitingBreak;
        applyBlockFormat(own);
        if (para.list)
            m_ops.push_back({Op::AddToList, listInstance(*para.list), qsizetype(quintptr(para.list)), 0});
        keepInBlock();
    }
    runBatch();
    // What came after the last paragraph, which no block begins: the document ends with it.
    QByteArray end = std::move(m_nextSection);
    if (m_blockPending)
        end += m_blockSection + m_blockLead;
    if (m_hasKeptDocument || !end.isEmpty()) {
        QTextFrameFormat root = m_frame->frameFormat();
        const KeptDocument &k = m_keptDocument;
        if (!end.isEmpty())
            root.setProperty(KeptEndProperty, end);
        if (!k.rtf.isEmpty())
            root.setProperty(KeptDocumentProperty, k.rtf);
        if (k.codePage)
            root.setProperty(DocumentCodePageProperty, k.codePage);
        if (!k.fonts.empty()) {
            QVariantList fonts;
            for (const KeptDocument::Font &f : k.fonts)
                fonts.append(QVariant(QVariantList{f.number, f.name, f.charset, f.pitch}));
            root.setProperty(KeptFontsProperty, fonts);
            root.setProperty(KeptFontTableProperty, k.fontTable);
            if (k.hasDeff)
                root.setProperty(DefaultFontProperty, k.deff);
        }
        if (!k.colors.empty()) {
            QVariantList colors;
            for (const KeptDocument::Color &c : k.colors)
                colors.append(c.automatic ? QVariant() : QVariant(uint(c.rgb & 0xFFFFFF)));
            root.setProperty(KeptColorsProperty, colors);
        }
        m_frame->setFrameFormat(root);
    }
    m_cursor.endEditBlock();
}

namespace {

// The number after the first \word in rtf, if there is one.
std::optional<int> wordValue(QByteArrayView rtf, QByteArrayView word)
{
    for (qsizetype at = rtf.indexOf(word); at >= 0; at = rtf.indexOf(word, at + 1)) {
        qsizetype i = at + word.size();
        if (at == 0 || rtf[at - 1] != '\\' || i >= rtf.size() || !(rtf[i] == '-' || (rtf[i] >= '0' && rtf[i] <= '9')))
            continue;
        const qsizetype start = i++;
        while (i < rtf.size() && i - start < 11 && rtf[i] >= '0' && rtf[i] <= '9')
            ++i;
        bool ok = false;
        const int v = rtf.sliced(start, i - start).toInt(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

} // namespace

// The box's frame goes in front of the paragraph the shape is anchored in, which stays whole:
// after the paragraph before it, or, where there is none in this frame (at the start, after a
// table), after the empty block Qt keeps there.
Sink *DocumentBuilder::beginTextBox(QByteArrayView head)
{
    // Each frame costs Qt a search among its siblings: past a few thousand, boxes keep their
    // text where they stand.
    if (m_box || m_textBoxes >= MaxTextBoxes)
        return nullptr;
    ++m_textBoxes;
    if (m_blockPending)
        openBlock();
    flushRun();
    runBatch();

    QTextFrameFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setPadding(4);
    format.setTopMargin(2);
    format.setBottomMargin(2);
    const std::optional<int> left = wordValue(head, "shpleft"), right = wordValue(head, "shpright");
    if (left && right && *right > *left)
        format.setWidth(QTextLength(QTextLength::FixedLength, (qint64(*right) - *left) / 15.0));
    format.setProperty(TextBoxProperty, head.toByteArray());

    QTextDocument *doc = m_cursor.document();
    // Inside an edit block Qt places a new frame by the frames as they were when it began, so
    // one after a table built in this block would take the table's cells in.
    if (m_framesMoved) {
        m_cursor.endEditBlock();
        m_cursor.beginEditBlock();
        m_framesMoved = false;
    }
    QTextBlock anchor = m_cursor.block();
    const QTextBlockFormat anchorFormat = anchor.blockFormat();
    const QTextCharFormat anchorMark = anchor.charFormat();
    QTextBlock before = anchor.previous();
    if (!before.isValid() || doc->frameAt(before.position()) != m_cursor.currentFrame()) {
        // No paragraph before it here: the frame comes after an empty block of Qt's.
        QTextCursor c(anchor);
        QTextBlockFormat marked = anchorFormat;
        marked.setProperty(TableBlockProperty, true);
        c.insertBlock(marked, anchorMark);
        before = doc->findBlock(c.position()).previous();
        QTextCursor(before).setBlockFormat(marked);
    }
    const QTextBlockFormat beforeFormat = before.blockFormat();
    const QTextCharFormat beforeMark = before.charFormat();
    QTextCursor at(doc);
    at.setPosition(before.position() + before.length() - 1);
    QTextFrame *frame = at.insertFrame(format);
    // Qt leaves an empty block between the frame and the anchor's text; the two are one.
    QTextCursor join(doc);
    join.setPosition(frame->lastPosition() + 1);
    join.deleteChar();
    join.setBlockFormat(anchorFormat);
    join.setBlockCharFormat(anchorMark);
    QTextCursor b(doc->findBlock(frame->firstPosition() - 1));
    b.setBlockFormat(beforeFormat);
    b.setBlockCharFormat(beforeMark);
    // The anchor's text goes on at its end.
    m_cursor.setPosition(frame->lastPosition() + 1);
    m_cursor.movePosition(QTextCursor::EndOfBlock);
    m_boxFrame = frame;
    m_box.reset(new DocumentBuilder(frame->firstCursorPosition(), *this));
    return m_box.get();
}

void DocumentBuilder::endTextBox(const ParaStyle &para, const CharStyle &style, QByteArrayView tail)
{
    if (!m_box)
        return;
    // The writer ends the box's last paragraph as every other, with its mark.
    if (!m_box->m_blockPending)
        m_box->paragraph(para, style);
    m_box->finish(para);
    m_imageNames = std::move(m_box->m_imageNames);
    m_pixelBudget = m_box->m_pixelBudget;
    m_framesMoved = m_framesMoved || m_box->m_framesMoved;
    m_box.reset();
    QTextFrameFormat f = m_boxFrame->frameFormat();
    f.setProperty(TextBoxEndProperty, tail.toByteArray());
    m_boxFrame->setFrameFormat(f);
    m_boxFrame = nullptr;
}

void DocumentBuilder::noteMark(QStringView text, const CharStyle &style)
{
    if (text.isEmpty())
        return;
    if (m_blockPending)
        openBlock();
    flushRun();
    QTextCharFormat f = charFormat(style);
    f.setProperty(NoteMarkProperty, text.toString());
    const int index = int(m_formats.size());
    m_formats.push_back({f, style, false, true});
    m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
    m_ops.push_back({Op::InsertText, index, m_runStart, text.size()});
    m_runStart = qsizetype(m_text.size());
    m_blockEmpty = false;
}

void DocumentBuilder::keptAfter(QByteArrayView rtf)
{
    if (rtf.isEmpty())
        return;
    if (m_blockPending || m_blockEmpty) {
        m_blockLead.append(rtf);
        return;
    }
    // The character it stood after is still in the batch, nearly always in the current run: it
    // becomes a run of its own, in a format of its own that holds the kept RTF.
    const qsizetype end = qsizetype(m_text.size());
    qsizetype start = -1;
    int base = -1;
    if (end > m_runStart) {
        start = end - 1;
        if (start > m_runStart && QChar::isLowSurrogate(m_text[size_t(start)])
            && QChar::isHighSurrogate(m_text[size_t(start - 1)]))
            --start;
        base = cachedFormat(m_runStyle, m_runKey);
        if (start > m_runStart)
            m_ops.push_back({Op::InsertText, base, m_runStart, start - m_runStart});
        m_runStart = end;
    } else if (!m_ops.empty() && m_ops.back().kind == Op::InsertText && m_formats[size_t(m_ops.back().format)].own) {
        // A note's mark, in a format of its own: the mark stays whole, and its format holds the
        // kept RTF (its note).
        QTextCharFormat &f = m_formats[size_t(m_ops.back().format)].format;
        f.setProperty(KeptAfterProperty, f.property(KeptAfterProperty).toByteArray() + rtf.toByteArray());
        if (!f.hasProperty(KeptAnchorProperty))
            f.setProperty(KeptAnchorProperty, ++*m_anchors);
        return;
    } else if (!m_ops.empty() && m_ops.back().kind == Op::InsertText && m_ops.back().length > 0) {
        Op &op = m_ops.back();
        start = op.start + op.length - 1;
        if (start > op.start && QChar::isLowSurrogate(m_text[size_t(start)])
            && QChar::isHighSurrogate(m_text[size_t(start - 1)]))
            --start;
        base = op.format;
        op.length = start - op.start;
        if (op.length == 0)
            m_ops.pop_back();
    }
    if (base < 0) {
        m_ops.push_back({Op::KeepAfter, ++*m_anchors, qsizetype(m_kept.size()), 0});
        m_kept.push_back(rtf.toByteArray());
        return;
    }
    QTextCharFormat f = m_formats[size_t(base)].format;
    f.setProperty(KeptAfterProperty, f.property(KeptAfterProperty).toByteArray() + rtf.toByteArray());
    if (!f.hasProperty(KeptAnchorProperty))
        f.setProperty(KeptAnchorProperty, ++*m_anchors);
    const int index = int(m_formats.size());
    m_formats.push_back({f, m_formats[size_t(base)].style});
    m_ops.push_back({Op::InsertText, index, start, end - start});
}

void DocumentBuilder::keptSection(QByteArrayView rtf)
{
    if (!m_blockPending && m_blockEmpty)
        m_blockSection.append(rtf);
    else
        m_nextSection.append(rtf);
}

void DocumentBuilder::sectionEnd()
{
    // Only an ended paragraph can end a section; a break before any text ends none.
    if (m_blockPending)
        m_ops.push_back({Op::EndSection, -1, 0, 0});
}

void DocumentBuilder::keptDocument(const KeptDocument &kept)
{
    m_keptDocument = kept;
    m_hasKeptDocument = true;
}

} // namespace rtf
