#include "kept.h"

#include "reader.h"
#include "sink.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace rtf {

std::span<const UnderlineKind> underlineKinds()
{
    using F = QTextCharFormat;
    static constexpr std::array<UnderlineKind, 15> kinds{{
        {"", F::NoUnderline},
        {"uldb", F::SingleUnderline},
        {"ulth", F::SingleUnderline},
        {"ulw", F::SingleUnderline},
        {"ulthd", F::DotLine},
        {"ulthdash", F::DashUnderline},
        {"ulldash", F::DashUnderline},
        {"ulthldash", F::DashUnderline},
        {"uldashd", F::DashDotLine},
        {"uldashdd", F::DashDotDotLine},
        {"ulthdashd", F::DashDotLine},
        {"ulthdashdd", F::DashDotDotLine},
        {"ulhwave", F::WaveUnderline},
        {"ululdbwave", F::WaveUnderline},
        {"ulhair", F::SingleUnderline},
    }};
    return kinds;
}

void showKeptCharWords(QByteArrayView words, QTextCharFormat &f)
{
    forEachKeptWord(words, [&f](QByteArrayView name, bool hasParam, int value) {
        const bool on = !hasParam || value != 0;
        if (name == "caps") {
            f.setFontCapitalization(on ? QFont::AllUppercase : QFont::MixedCase);
        } else if (name == "scaps") {
            f.setFontCapitalization(on ? QFont::SmallCaps : QFont::MixedCase);
        } else if (name == "expnd" || name == "expndtw") {
            // Quarter points or twips, to pixels at 96 dpi.
            const qreal px = name == "expnd" ? value * 96.0 / 72.0 / 4.0 : value / 15.0;
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(std::clamp(px, -100.0, 100.0));
        } else if (name == "charscalex" && hasParam && value > 0) {
            f.setFontStretch(std::clamp(value, 1, 4000));
        }
    });
}

void showKeptParagraphWords(QByteArrayView words, QTextBlockFormat &f)
{
    forEachKeptWord(words, [&f](QByteArrayView name, bool, int) {
        if (name == "rtlpar")
            f.setLayoutDirection(Qt::RightToLeft);
        else if (name == "ltrpar")
            f.setLayoutDirection(Qt::LeftToRight);
    });
}

} // namespace rtf

// The reader's side: what it does not turn into the document, it hands on as it was.

namespace rtf {

quint8 RtfReader::underlineKindOf(const char *word)
{
    const auto kinds = underlineKinds();
    for (std::size_t i = 1; i < kinds.size(); ++i)
        if (std::strcmp(kinds[i].word, word) == 0)
            return quint8(i);
    return 0;
}

QByteArrayView RtfReader::tokenBytes(const Token &t) const
{
    if (t.kind != Token::Word || t.text.isEmpty() || t.text.size() >= Tokenizer::MaxWordLength)
        return {};
    const char *start = t.text.data() - 1;
    const char *end = m_tok.position();
    while (end > start && (end[-1] == ' ' || end[-1] == '\r' || end[-1] == '\n'))
        --end;
    return QByteArrayView(start, end - start);
}

RtfReader::KeptGroup RtfReader::keptGroupStart(QByteArrayView name)
{
    const GroupState &st = state();
    KeptGroup g{name, st.start, false, false};
    // Only what stood in the document's text is kept: a group inside a table of the file's or a
    // destination is part of that.
    if (st.dest != Destination::Body || m_extraDepth > 0 || !st.start || !isKeptDestination(name))
        return g;
    if (groupHasContent(st)) {
        // The group's text (or what was kept of it, or the document's own words when the group is
        // the document's) came before the destination word: only the destination is kept, in a
        // group of its own.
        if (name.isEmpty())
            return g;
        g.start = name.data() - 1;
        if (g.start - 2 > st.start && g.start[-2] == '\\' && g.start[-1] == '*')
            g.start -= 2;
        g.partial = true;
    } else if (!m_fields.empty() && m_fields.back().depth == int(m_stack.size()) && m_fields.back().start) {
        // The destination goes on in a field's own group, after its instruction: at the group's
        // end the field keeps the whole group (or makes its symbol), and the destination with it.
        return g;
    }
    g.keep = true;
    return g;
}

void RtfReader::keepGroup(const KeptGroup &g)
{
    if (!g.keep)
        return;
    ++m_keptPieces;
    const QByteArray escaped = withPairsEscaped(QByteArrayView(g.start, m_tok.position() - g.start));
    const QByteArrayView bytes = keptRtf(escaped.isNull() ? QByteArrayView(g.start, m_tok.position() - g.start) : QByteArrayView(escaped));
    const auto add = [&](QByteArray &to) {
        if (g.partial)
            to.append('{');
        to.append(bytes);
    };
    if (isSectionDestination(g.name)) {
        add(m_keptSection);
    } else if (isDocumentDestination(g.name) || !m_bodyStarted) {
        add(m_keptDocument);
    } else {
        flushKeptSection();
        if (g.partial) {
            QByteArray own;
            add(own);
            sink().keptAfter(own);
        } else {
            sink().keptAfter(bytes);
        }
    }
}

void RtfReader::keepDocumentWord(const Token &t)
{
    if (state().dest == Destination::Body) {
        m_keptDocument.append(keptRtf(tokenBytes(t)));
        ++m_keptPieces;
    }
}

void RtfReader::keepWord(const Token &t, const KeptWord &k)
{
    GroupState &st = state();
    if (st.dest != Destination::Body)
        return;
    const QByteArrayView token = keptRtf(tokenBytes(t));
    if (token.isEmpty())
        return;
    // Each change of a paragraph's or a run's kept words interns a new string; past a budget in
    // proportion to the input, words that would make more are dropped, so that memory stays
    // within a constant factor of the file.
    const auto with = [&](const std::shared_ptr<const QByteArray> &words, bool replace) {
        if (m_keptWordBytes > m_keptWordBudget)
            return words;
        // Only a string made anew costs memory: the same words stated again (after \plain or
        // \pard, as hidden text and many writers restate them) find the one made before.
        bool added = false;
        std::shared_ptr<const QByteArray> result = withKeptWord(m_keptWords, words, token, t.text, k.slot, replace, &added);
        if (added)
            m_keptWordBytes += result->size();
        return result;
    };
    const bool on = !t.hasParam || t.param != 0;
    switch (k.kind) {
    case KeptWord::Document:
        m_keptDocument.append(token);
        ++m_keptPieces;
        return;
    case KeptWord::Section:
        flushText();
        m_keptSection.append(token);
        ++m_keptPieces;
        m_bodyStarted = true;
        return;
    case KeptWord::Paragraph:
    case KeptWord::BorderSide:
        flushText();
        st.para.kept = with(st.para.kept, k.kind == KeptWord::Paragraph);
        m_borderForParagraph = k.kind == KeptWord::BorderSide;
        return;
    case KeptWord::Border:
        if (m_borderForParagraph) {
            flushText();
            st.para.kept = with(st.para.kept, false);
        }
        return;
    case KeptWord::BorderElsewhere:
        m_borderForParagraph = false;
        return;
    case KeptWord::Character:
        flushText();
        st.chr.kept = with(st.chr.kept, true);
        return;
    case KeptWord::Underline:
        flushText();
        st.chr.underline = on ? underlineKinds()[k.slot].shown : 0;
        st.chr.underlineKind = on ? k.slot : 0;
        return;
    case KeptWord::DoubleStrike:
        flushText();
        st.chr.strike = on;
        st.chr.doubleStrike = on;
        return;
    case KeptWord::Anchored:
        flushText();
        flushKeptSection();
        sink().keptAfter(token);
        ++m_keptPieces;
        return;
    }
}

namespace {

enum class ColorWord { No, ZeroIsNone, ZeroIsEntry };

// Whether a word names an entry of the colour table. A 0 names entry 0 for text and border
// colours and a cell's background; for the other backgrounds, patterns and underlines it is
// none or automatic whatever the entry holds, as readers (LibreOffice, and this one) take it.
ColorWord colorWord(QByteArrayView name)
{
    static constexpr const char *entry[] = {"cf", "brdrcf", "clcbpat", "clcbpatraw", "pncf"};
    static constexpr const char *none[] = {"cb",      "chcbpat", "chcfpat",    "highlight", "ulc",     "cbpat",
                                           "cfpat",   "clcfpat", "clcfpatraw", "trcbpat",   "trcfpat"};
    for (const char *n : entry)
        if (name == n)
            return ColorWord::ZeroIsEntry;
    for (const char *n : none)
        if (name == n)
            return ColorWord::ZeroIsNone;
    return ColorWord::No;
}

} // namespace

// The document's colour table, as the writer writes it, starts with the automatic entry. A file
// whose table starts with a colour instead keeps its table after that entry, so each of its
// colour numbers in kept RTF is one more in the document.
QByteArrayView RtfReader::keptRtf(QByteArrayView rtf)
{
    if (!colorsShifted() || !rtf.contains('\\'))
        return rtf;
    QByteArray &out = m_shiftedRtf;
    out.clear();
    out.reserve(rtf.size() + 8);
    const char *p = rtf.data();
    const char *const end = p + rtf.size();
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (p < end) {
        if (*p != '\\' || p + 1 >= end) {
            out.append(*p++);
            continue;
        }
        if (!isAlpha(p[1])) {
            const qsizetype n = p[1] == '\'' ? std::min<qsizetype>(4, end - p) : 2;
            out.append(p, n);
            p += n;
            continue;
        }
        const char *const word = p++;
        while (p < end && isAlpha(*p))
            ++p;
        const QByteArrayView name(word + 1, p - word - 1);
        // A parameter past the largest is the largest, as the reader takes it.
        const char *const digits = p;
        qint64 value = 0;
        for (; p < end && isDigit(*p); ++p)
            value = std::min<qint64>(value * 10 + (*p - '0'), INT_MAX);
        const bool hasParam = p > digits;
        if (name == "bin" && hasParam) {
            // Its data goes as it is, past the space that ends the word.
            const qsizetype skip = std::min<qsizetype>(value + (p < end && *p == ' '), end - p);
            out.append(word, p + skip - word);
            p += skip;
            continue;
        }
        const ColorWord kind = hasParam ? colorWord(name) : ColorWord::No;
        if (kind == ColorWord::No || value >= INT_MAX || (value == 0 && kind == ColorWord::ZeroIsNone)) {
            out.append(word, p - word);
            continue;
        }
        out.append(word, digits - word);
        out.append(QByteArray::number(value + 1));
    }
    return out;
}

void RtfReader::flushKeptSection()
{
    if (m_keptSection.isEmpty())
        return;
    // Asking for the sink ends a table that is over; inside one the section waits for the
    // paragraph after it.
    if (&sink() != &m_sink)
        return;
    m_sink.keptSection(m_keptSection);
    m_keptSection.clear();
}

void RtfReader::finishKept()
{
    // Section words that no paragraph came after belong to the document's last section.
    if (!m_keptSection.isEmpty())
        m_sink.keptSection(std::exchange(m_keptSection, QByteArray()));
    // A font table the file ends in is kept up to the end, with the entry it was reading.
    if (m_fontTableInside) {
        if (m_fontPending)
            commitFont();
        keepFontTable(QByteArrayView(m_fontTableInside, m_tok.position()));
        m_fontTableInside = nullptr;
    }
    KeptDocument k;
    k.rtf = std::move(m_keptDocument);
    k.fontTable = std::move(m_keptFontTable);
    k.fonts = std::move(m_keptFonts);
    k.deff = m_deff == NoFont ? 0 : m_deff;
    k.hasDeff = m_deff != NoFont;
    // Hidden text kept in the default font before the table named it was read in none of the
    // file's fonts, and is kept without a font word: where the table then makes \deff a symbol
    // font, which would read its letters as symbols, the file's \deff is not the document's, and
    // the saved file names a text font in its place as it does for a file without one.
    if (const FontInfo *f = resolveFont(NoFont);
        k.hasDeff && m_hiddenInNoFont && f && (f->codePage == SymbolCodePage || f->codePage == PrivateSymbolCodePage))
        k.hasDeff = false;
    // The code page the kept text is in: the file's \ansicpg, or the one its 8-bit text was read
    // with when it names none, so that the writer names it and the text reads back the same.
    k.codePage = documentCodePage();
    // The document's table starts with the automatic entry; a file's table whose entry 0 is a
    // colour follows it whole, as its kept RTF's numbers do (keptRtf()).
    for (std::size_t i = colorsShifted() ? 0 : 1; i < m_colors.size(); ++i)
        k.colors.push_back({m_colors[i].rgb, m_colors[i].automatic});
    if (!k.rtf.isEmpty() || !k.fonts.empty() || !k.colors.empty() || k.codePage)
        m_sink.keptDocument(k);
}

} // namespace rtf

// Hidden text, which the editor does not show, as RTF of its own: the words of its formatting
// from \plain on, so that it reads the same wherever it is written, and its characters. What
// the same input makes is the same bytes, so a document saved and read back keeps them as they
// were.

namespace rtf {

namespace {

void appendNumber(QByteArray &out, const char *word, int value)
{
    out.append(word);
    out.append(QByteArray::number(value));
}

// Text in a font whose bytes a reader maps through symbolBytes (nullptr: a text font) is written
// as the writer writes it there: each character as \uN, with the byte that reads as it in the font
// for the readers without \u, so that no letter turns into another font's symbol.
void appendRtfText(QByteArray &out, QStringView text, const std::array<unsigned char, 0x10000> *symbolBytes = nullptr)
{
    static const char hex[] = "0123456789abcdef";
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (symbolBytes && u >= 0x20 && u != 0x7F && u != 0x2028) {
            appendNumber(out, "\\u", int(short(u)));
            const unsigned char b = (*symbolBytes)[u];
            if (b == 0 || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
                out.append(b ? char(b) : '?');
            } else {
                const char e[4] = {'\\', '\'', hex[b >> 4], hex[b & 15]};
                out.append(e, 4);
            }
        } else if (u == '\\' || u == '{' || u == '}') {
            out.append('\\');
            out.append(char(u));
        } else if (u >= 0x20 && u < 0x7F) {
            out.append(char(u));
        } else if (u == '\t') {
            out.append("\\tab ");
        } else if (u == 0x2028) {
            out.append("\\line ");
        } else if (u >= 0x80) {
            appendNumber(out, "\\u", int(short(u)));
            out.append('?');
        }
    }
}

} // namespace

int RtfReader::colorNumber(QRgb rgb)
{
    // The number the document's colour table has for the file's entry (keptRtf()).
    if (m_colors.empty())
        return -1;
    if (m_colorNumbersFrom > m_colors.size()) {
        m_colorNumbers.clear();
        m_colorNumbersFrom = 0;
    }
    const int shift = colorsShifted() ? 1 : 0;
    for (; m_colorNumbersFrom < m_colors.size(); ++m_colorNumbersFrom) {
        const Color &c = m_colors[m_colorNumbersFrom];
        if (!c.automatic && !m_colorNumbers.contains(c.rgb))
            m_colorNumbers.insert(c.rgb, int(m_colorNumbersFrom) + shift);
    }
    return m_colorNumbers.value(rgb, -1);
}

void RtfReader::hiddenCharWords(QByteArray &out)
{
    const GroupState &st = state();
    const CharStyle &c = st.chr;
    out.append("\\plain\\v");
    // A number the table does not have (yet) is the default font's, which \plain gives. Without
    // a font table the saved file's default is another number, which the text's is not. Nor is
    // the default font's own number written before a table names it: the text was read in none
    // of the file's fonts, and a later table may make that number a symbol font.
    if (st.fontNumber != NoFont
        && ((st.fontNumber == m_deff && !m_keptFonts.empty() && resolveFont(st.fontNumber))
            || resolveFont(st.fontNumber) != resolveFont(NoFont)))
        appendNumber(out, "\\f", st.fontNumber);
    if (c.size != CharStyle().size)
        appendNumber(out, "\\fs", c.size);
    if (c.bold)
        out.append("\\b");
    if (c.italic)
        out.append("\\i");
    if (c.strike)
        out.append(c.doubleStrike ? "\\striked1" : "\\strike");
    if (c.underline) {
        if (c.underlineKind) {
            out.append('\\');
            out.append(underlineKinds()[c.underlineKind].word);
        } else {
            switch (c.underline) {
            case QTextCharFormat::DotLine: out.append("\\uld"); break;
            case QTextCharFormat::DashUnderline: out.append("\\uldash"); break;
            case QTextCharFormat::WaveUnderline: out.append("\\ulwave"); break;
            default: out.append("\\ul"); break;
            }
        }
    }
    if (c.hasForeground)
        if (const int n = colorNumber(c.foreground); n >= 0)
            appendNumber(out, "\\cf", n);
    if (c.hasBackground)
        if (const int n = colorNumber(c.background); n > 0)
            appendNumber(out, "\\highlight", n);
    if (c.valign == QTextCharFormat::AlignSuperScript)
        out.append("\\super");
    else if (c.valign == QTextCharFormat::AlignSubScript)
        out.append("\\sub");
    if (c.kept)
        out.append(*c.kept);
}

void RtfReader::fieldStart(QByteArray &out, QStringView words, QStringView instruction)
{
    out.append("{\\field");
    for (const QStringView w : words.split(u'\\', Qt::SkipEmptyParts))
        if (w == u"fldlock" || w == u"flddirty" || w == u"fldedit" || w == u"fldpriv")
            out.append('\\').append(w.toLatin1());
    out.append("{\\*\\fldinst{");
    appendRtfText(out, instruction);
    out.append("}}");
}

void RtfReader::keepHiddenText(QStringView text)
{
    // Control characters are not written (see appendRtfText()): text of nothing else keeps
    // nothing, as an empty hidden group reads back as nothing.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 ? c.unicode() != 0x7F : c == u'\t'; })) {
        ++m_hiddenDropped;
        return;
    }
    QByteArray rtf;
    const FontInfo *font = resolveFont(state().fontNumber);
    const bool symbol = font && (font->codePage == SymbolCodePage || font->codePage == PrivateSymbolCodePage);
    appendRtfText(rtf, text, symbol ? &symbolFontBytes(font->codePage == SymbolCodePage) : nullptr);
    keepHidden(rtf);
}

void RtfReader::keepHidden(QByteArrayView rtf)
{
    // The fields of the text that the character before it is not in come with it.
    std::vector<const FieldInfo *> fields;
    for (const FieldInfo *f = state().field; f; f = f->outer) {
        bool shared = false;
        for (const FieldInfo *a = m_anchorField; a && !shared; a = a->outer)
            shared = a == f;
        if (shared)
            break;
        fields.push_back(f);
    }
    QByteArray out;
    for (auto f = fields.rbegin(); f != fields.rend(); ++f) {
        fieldStart(out, (*f)->words, (*f)->instruction);
        out.append("{\\fldrslt");
    }
    out.append('{');
    hiddenCharWords(out);
    out.append(' ');
    if (!resolveFont(NoFont))
        m_hiddenInNoFont = true;
    out.append(rtf);
    out.append('}');
    for (std::size_t i = 0; i < fields.size(); ++i)
        out.append("}}");
    ++m_hiddenKept;
    sink().keptAfter(out);
}

void RtfReader::keepHiddenMark()
{
    // The paragraph it ends is shown joined to the next one, as Word shows it; its own
    // formatting goes with the mark.
    const ParaStyle &p = state().para;
    QByteArray out("{\\pard");
    static const char *const aligns[] = {nullptr, "\\qc", "\\qr", "\\qj"};
    if (p.align < 4 && aligns[p.align])
        out.append(aligns[p.align]);
    const std::pair<const char *, int> lengths[] = {{"\\li", p.leftIndent}, {"\\ri", p.rightIndent},
                                                    {"\\fi", p.firstIndent}, {"\\sb", p.spaceBefore},
                                                    {"\\sa", p.spaceAfter}};
    for (const auto &[word, value] : lengths)
        if (value)
            appendNumber(out, word, value);
    if (p.lineSpacing) {
        appendNumber(out, "\\sl", p.lineSpacing);
        appendNumber(out, "\\slmult", p.lineMultiple ? 1 : 0);
    }
    if (p.pageBreakBefore)
        out.append("\\pagebb");
    if (p.tabs) {
        static const char *const kinds[] = {nullptr, "\\tqc", "\\tqr", "\\tqdec", nullptr};
        static const char *const leaders[] = {nullptr, "\\tldot", "\\tlhyph", "\\tlul", "\\tlth", "\\tleq", "\\tlmdot"};
        for (const TabStop &t : *p.tabs) {
            if (t.leader < 7 && leaders[t.leader])
                out.append(leaders[t.leader]);
            if (t.kind == TabStop::Bar) {
                appendNumber(out, "\\tb", t.position);
                continue;
            }
            if (t.kind < 4 && kinds[t.kind])
                out.append(kinds[t.kind]);
            appendNumber(out, "\\tx", t.position);
        }
    }
    if (p.kept)
        out.append(*p.kept);
    hiddenCharWords(out);
    out.append("\\par}");
    ++m_hiddenKept;
    sink().keptAfter(out);
}

} // namespace rtf
