#include "reader.h"

#include "keptwords.h"

#include <QTextCharFormat>


#include <algorithm>
#include <cstring>

namespace rtf {

namespace {

constexpr int MaxUc = 64;

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; p < end; ++p)
        if (quint8(*p) >= 0x80)
            return false;
    return true;
}

// The character a \u parameter names: the parameter is a signed 16-bit value.
char16_t unicodeOf(qint64 param)
{
    if (param < 0)
        param += 65536;
    return char16_t(std::clamp<qint64>(param, 0, 0xFFFF));
}

// U+F020 to U+F0FF stand for the bytes of a symbol font, which the font's own mapping decides.
bool isSymbolFontCode(char16_t c)
{
    return c >= 0xF020 && c <= 0xF0FF;
}

} // namespace

RtfReader::RtfReader(QByteArrayView data, Sink &sink)
    : m_tok(data), m_sink(sink), m_undeclaredCodePage(undeclaredCodePage(data)), m_charsetCodePage(m_undeclaredCodePage)
{
    m_stack.reserve(64);
    m_stack.emplace_back();
    m_keptWordBudget = data.size() * 2 + 65536;
    m_anyDbcs = leadBytesOf(m_charsetCodePage) != nullptr;
}

int RtfReader::currentCodePage()
{
    const GroupState &st = state();
    int cp = 0;
    if (st.dest == Destination::FontTable) {
        // A symbol font's own name is ordinary text.
        if (m_fontPending && m_font.codePage != SymbolCodePage && m_font.codePage != PrivateSymbolCodePage)
            cp = m_font.codePage;
    } else if (const FontInfo *f = resolveFont(st.fontNumber)) {
        cp = f->codePage;
        // A field's instruction is words to the program, not the font's symbols: "SYMBOL 183"
        // in the Symbol font is still a SYMBOL field.
        if (st.dest == Destination::FieldInstruction && (cp == SymbolCodePage || cp == PrivateSymbolCodePage))
            cp = 0;
    }
    return cp ? cp : documentCodePage();
}

bool RtfReader::textRead()
{
    flushText();
    const auto eightBit = [](const QByteArray &kept) {
        return kept.contains("\\'") || std::any_of(kept.begin(), kept.end(), [](char c) { return quint8(c) >= 0x80; });
    };
    return m_emitted > 0 || m_bodyStarted || m_fontPending || !m_fonts.empty() || eightBit(m_keptDocument)
        || eightBit(m_keptSection) || eightBit(m_keptFontTable);
}

int RtfReader::documentCodePage() const
{
    return m_ansiCodePage ? m_ansiCodePage : m_charsetCodePage;
}

CharStyle RtfReader::currentStyle()
{
    CharStyle s = state().chr;
    s.font = resolveFont(state().fontNumber);
    s.field = state().field;
    return s;
}

void RtfReader::updateLeadBytes()
{
    if (m_anyDbcs)
        m_tok.setLeadBytes(leadBytesOf(currentCodePage()));
}

void RtfReader::pushGroup()
{
    flushText();
    if (int(m_stack.size()) >= MaxDepth) {
        ++m_extraDepth;
        return;
    }
    internTabs();
    m_stack.push_back(m_stack.back());
    m_stack.back().start = m_tok.position() - 1;
    m_stack.back().startEmitted = m_emitted;
    m_stack.back().startKept = keptSoFar();
    m_stack.back().startDefWords = m_table.defWords;
    m_stack.back().startDropped = m_hiddenDropped;
}

void RtfReader::popGroup()
{
    flushText();
    if (m_stack.size() <= 1)
        return;
    if (m_extraDepth > 0) {
        --m_extraDepth;
        return;
    }
    if (m_stack.size() == 2) {
        internTabs();
        m_rootPara = state().para;
    }
    const Destination closing = state().dest;
    if (closing == Destination::ListLevel && m_stack[m_stack.size() - 2].dest != Destination::ListLevel)
        m_list.levelFont = resolveFont(state().fontNumber);
    if (closing == Destination::FontTable && int(m_stack.size()) <= m_fontEntryDepth)
        commitFont();
    if (m_fontTableInside && int(m_stack.size()) == m_fontTableDepth) {
        // The group's own "}" has been read.
        keepFontTable(QByteArrayView(m_fontTableInside, m_tok.position() - 1));
        m_fontTableInside = nullptr;
    }
    if (m_box.sink && !m_box.textDone && int(m_stack.size()) == m_box.depth)
        closeTextBoxText();
    m_stack.pop_back();
    if (m_box.sink && !m_box.textEnd && m_box.textDone)
        m_box.textEnd = m_tok.position();
    else if (m_box.sink && m_box.textDone && !m_box.end && closing == Destination::ShapeInstance
             && int(m_stack.size()) == m_box.depth - 2) {
        m_box.end = m_tok.position();
        m_box.emittedAtEnd = m_emitted;
        m_box.keptAtEnd = keptSoFar();
    }
    while (!m_fields.empty() && int(m_stack.size()) < m_fields.back().depth)
        closeField();
    while (!m_shapes.empty() && int(m_stack.size()) < m_shapes.back().depth) {
        if (m_box.sink && m_shapes.size() == 1)
            closeTextBox();
        // A shape of a group that showed makes the group's copy for other readers redundant.
        const bool shown = m_shapes.back().shown;
        m_shapes.pop_back();
        if (shown && !m_shapes.empty())
            m_shapes.back().shown = true;
    }
    if (closing == Destination::ColorTable && state().dest != Destination::ColorTable && m_colorSet)
        commitColor();
    if (isListDestination(closing) && (closing != state().dest || closing == Destination::ListTable))
        closeListGroup(closing);
}

void RtfReader::skipGroup(int depth)
{
    // The group's end closes nothing of the destination around it (a \listname in a \list
    // is no \list of its own). Past the depth limit the group has no state of its own.
    if (m_extraDepth == 0)
        state().dest = Destination::Skip;
    for (;;) {
        const Token t = m_tok.next();
        switch (t.kind) {
        case Token::End:
            return;
        case Token::GroupOpen:
            ++depth;
            break;
        case Token::GroupClose:
            if (--depth == 0) {
                popGroup();
                return;
            }
            break;
        case Token::Text:
            // As in the font table's own text (handleText()): a double-byte character there is kept.
            notePairs(t.text);
            break;
        case Token::Word:
            if (t.hasParam && t.param > 0 && t.text == "bin")
                m_tok.skipBytes(t.param);
            break;
        default:
            break;
        }
    }
}

void RtfReader::read()
{
    bool groupOpened = false; // the token before this one was "{"
    bool star = false;        // "\*" opened its group: ignored unless a known destination follows
    for (;;) {
        const Token t = m_tok.next();
        const bool groupStart = groupOpened;
        groupOpened = t.kind == Token::GroupOpen;
        if (star) {
            star = false;
            const Keyword *k = t.kind == Token::Word ? findKeyword(t.text, t.key) : nullptr;
            if (!k || k->kind != KeywordKind::Dest || Destination(k->id) == Destination::Skip) {
                flushText();
                // The token after \* is already taken: a "}" closes the ignored group itself, a
                // "{" opens one more level inside it.
                if (t.kind == Token::GroupClose) {
                    if (m_extraDepth == 0)
                        state().dest = Destination::Skip;
                    popGroup();
                } else if (t.kind == Token::End) {
                    break; // the file ends right after "{\*": an empty group, nothing to keep
                } else if (t.kind != Token::Word || t.text == "bin") {
                    // No destination word (binary data is none): a group no reader can take for
                    // anything, whatever it holds, so nothing of it is kept.
                    if (t.kind == Token::Text)
                        notePairs(t.text);
                    else if (t.kind == Token::Word && t.hasParam && t.param > 0)
                        m_tok.skipBytes(t.param);
                    skipGroup(t.kind == Token::GroupOpen ? 2 : 1);
                } else {
                    const KeptGroup kept = keptGroupStart(t.text);
                    skipGroup(1);
                    keepGroup(kept);
                }
                if (m_stack.size() <= 1)
                    break;
                updateLeadBytes();
                continue;
            }
        }
        switch (t.kind) {
        case Token::End:
            flushText();
            internTabs();
            flushTable();
            finishKept();
            finishParagraphs();
            return;
        case Token::GroupOpen:
            m_skip = 0;
            pushGroup();
            continue;
        case Token::GroupClose:
            m_skip = 0;
            popGroup();
            updateLeadBytes();
            break;
        case Token::Text:
            handleText(t.text);
            continue;
        case Token::Hex:
            if (m_skip > 0)
                --m_skip;
            else if (t.byte < 0x40 && m_fontPending && state().dest == Destination::FontTable)
                addEscapedFontNameChar(char16_t(t.byte));
            else if (state().dest == Destination::LevelText && m_list.levelText.isEmpty() && m_bytes.isEmpty())
                m_list.levelText += QChar(char16_t(t.byte)); // the marker's length, a byte of no code page
            else
                addBytes(QByteArrayView(reinterpret_cast<const char *>(&t.byte), 1));
            continue;
        case Token::Symbol:
            if (m_skip > 0)
                --m_skip;
            else if (t.byte == '*')
                // Only a "\*" that opens its group marks an optional destination; writers leave
                // stray ones inside groups of text.
                star = groupStart;
            else
                handleSymbol(t);
            continue;
        case Token::Word:
            // Most words of a group's start are ones the reader ignores (\loch, \af, \insrsid
            // ...); they are done with here, without a call.
            if (const Keyword *k = findKeyword(t.text, t.key)) {
                // Character and paragraph formatting, the most frequent of the rest, change
                // the state and nothing else, so they are handled here without the general
                // dispatch.
                if (m_skip == 0 && (k->family == Family::Character || k->family == Family::Paragraph)) {
                    flushText();
                    const int value = t.hasParam ? t.param : k->deflt;
                    if (k->family == Family::Paragraph)
                        handleParaWord(Kw(k->id), value);
                    else
                        handleCharWord(Kw(k->id), value);
                    continue;
                }
                handleWord(t, k);
                break;
            }
            if (m_skip > 0)
                --m_skip;
            else if (const KeptWord *kept = findKeptWord(t.text))
                keepWord(t, *kept);
            else
                m_borderForParagraph = false;
            continue;
        }
        // Only a group's end, or a word that skips a group, can close the outermost one.
        if (m_stack.size() <= 1)
            break;
    }
    flushText();
    internTabs();
    flushTable();
    finishKept();
    finishParagraphs();
}

void RtfReader::handleText(QByteArrayView bytes)
{
    if (m_skip > 0) {
        const qsizetype n = std::min<qsizetype>(m_skip, bytes.size());
        m_skip -= int(n);
        bytes = bytes.sliced(n);
        if (bytes.isEmpty())
            return;
    }
    const Destination d = state().dest;
    if (d == Destination::FontTable) {
        if (m_fontTableInside)
            notePairs(bytes);
        for (;;) {
            const qsizetype semi = bytes.indexOf(';');
            if (semi < 0) {
                addBytes(bytes);
                return;
            }
            addBytes(bytes.first(semi));
            commitFont();
            bytes = bytes.sliced(semi + 1);
        }
    }
    if (d == Destination::ColorTable) {
        for (char c : bytes)
            if (c == ';')
                commitColor();
        return;
    }
    if (d == Destination::FontAlt) {
        if (m_font.alt.size() < 256)
            m_font.alt.append(QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 256))));
        return;
    }
    if (d == Destination::ShapeName) {
        if (m_shapePropertyName.size() < 64)
            m_shapePropertyName.append(bytes.first(std::min<qsizetype>(bytes.size(), 64)));
        return;
    }
    if (d != Destination::Body && d != Destination::FieldInstruction && !listTextTarget(d))
        return;
    // Most body text is ASCII in a text font: it goes into the run as it is, without staging.
    if (takesPlainChars() && isAscii(bytes)) {
        const int cp = currentCodePage();
        if (cp != SymbolCodePage && cp != PrivateSymbolCodePage) {
            addPlainAscii(bytes);
            readPlainRun();
            return;
        }
    }
    addBytes(bytes);
}

void RtfReader::addBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const int cp = currentCodePage();
    // Bytes of a single-byte code page read the same alone as together, until one that does not.
    if (takesPlainChars()) {
        if (const char16_t *table = m_decoder.singleByteTable(cp)) {
            qsizetype i = 0;
            for (; i < bytes.size(); ++i) {
                const char16_t u = table[quint8(bytes[i])];
                if (!u)
                    break;
                addPlainChar(u);
            }
            bytes = bytes.sliced(i);
            if (bytes.isEmpty())
                return;
        }
    }
    settleSurrogate();
    if (!m_bytes.isEmpty() && cp != m_bytesCodePage)
        flushBytes();
    m_bytesCodePage = cp;
    m_bytes.append(bytes);
}

void RtfReader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    if (QString *out = textTarget()) {
        const bool textFont = m_bytesCodePage != SymbolCodePage && m_bytesCodePage != PrivateSymbolCodePage;
        if (textFont && isAscii(m_bytes))
            out->append(QLatin1StringView(m_bytes));
        else
            m_decoder.decode(m_bytesCodePage, m_bytes, *out);
    }
    m_bytes.resize(0);
}

void RtfReader::addChar(char16_t c)
{
    if (!isSymbolFontCode(c) && takesPlainChars()) {
        addPlainChar(c);
        return;
    }
    settleSurrogate();
    flushBytes();
    if (state().dest == Destination::FontTable) {
        if (m_fontPending)
            m_fontName.append(QChar(c));
        return;
    }
    if (isSymbolFontCode(c)) {
        const FontInfo *f = resolveFont(state().fontNumber);
        if (f && f->codePage == SymbolCodePage)
            c = symbolToUnicode(quint8(c - 0xF000));
    }
    emitText(QStringView(&c, 1));
}

void RtfReader::settleSurrogate()
{
    if (!m_highSurrogate)
        return;
    m_highSurrogate = 0;
    flushBytes();
    emitText(u"\uFFFD");
}

void RtfReader::addUnicode(char16_t c)
{
    // Surrogate halves come as two \u; a half without its partner becomes U+FFFD so that the
    // document never holds broken UTF-16.
    if (QChar::isLowSurrogate(c) && m_highSurrogate) {
        const char16_t pair[2] = {m_highSurrogate, c};
        m_highSurrogate = 0;
        flushBytes();
        emitText(QStringView(pair, 2));
        return;
    }
    settleSurrogate();
    if (QChar::isHighSurrogate(c)) {
        m_highSurrogate = c;
        return;
    }
    addChar(QChar::isLowSurrogate(c) ? char16_t(0xFFFD) : c);
}

void RtfReader::addPlainAscii(QByteArrayView bytes)
{
    if (m_charCount + bytes.size() > qsizetype(std::size(m_chars))) {
        spillChars();
        if (bytes.size() > qsizetype(std::size(m_chars))) {
            m_out.append(QLatin1StringView(bytes));
            return;
        }
    }
    char16_t *out = m_chars + m_charCount;
    for (char b : bytes)
        *out++ = char16_t(quint8(b));
    m_charCount += bytes.size();
}

// The bulk of most files is body text in a text font: ASCII, and \uN each with its \'hh fallback.
// The tokenizer gives such text as characters, without tokens, until anything else comes; what
// it leaves, the tokens deal with as before.
void RtfReader::readPlainRun()
{
    if (m_skip > 0 || !takesPlainChars())
        return;
    const int cp = currentCodePage();
    const bool asciiText = cp != SymbolCodePage && cp != PrivateSymbolCodePage;
    const auto plain = [](char16_t u) { return !QChar::isSurrogate(u) && !isSymbolFontCode(u); };
    for (;;) {
        const Tokenizer::Plain read = m_tok.plainText(m_chars + m_charCount, qsizetype(std::size(m_chars)) - m_charCount,
                                                      state().uc, asciiText, plain, m_skip);
        m_charCount += read.written;
        if (!read.full)
            return;
        spillChars();
    }
}

void RtfReader::spillChars()
{
    m_out.append(QStringView(m_chars, m_charCount));
    m_charCount = 0;
}

QString *RtfReader::textTarget()
{
    const Destination d = state().dest;
    if (d == Destination::FontTable)
        return m_fontPending ? &m_fontName : nullptr;
    if (d == Destination::FieldInstruction)
        return m_fields.empty() ? nullptr : &m_fields.back().instruction;
    if (d != Destination::Body)
        return listTextTarget(d);
    if (m_charCount > 0)
        spillChars();
    if (m_table.pendingCells > 0) {
        m_out.append(QString(m_table.pendingCells, u'\t'));
        m_table.pendingCells = 0;
    }
    return &m_out;
}

void RtfReader::emitText(QStringView text)
{
    QString *out = textTarget();
    if (!out)
        return;
    out->append(text);
    // A U+FFFC of a font's name, a field's instruction or a list's text is nothing, as in the
    // text: none is written back, so none may count (a level text's length is written first).
    if (out != &m_out && text.contains(QChar::ObjectReplacementCharacter))
        out->remove(QChar::ObjectReplacementCharacter);
}

void RtfReader::flushPendingText()
{
    settleSurrogate();
    flushBytes();
    if (!m_list.fallback.isEmpty() && state().dest == Destination::Body)
        settleListText();
    if (m_out.isEmpty() && m_charCount == 0)
        return;
    dropObjectMarks();
    if (m_out.isEmpty() && m_charCount == 0)
        return;
    flushKeptSection();
    m_bodyStarted = true;
    if (state().chr.hidden && state().dest == Destination::Body) {
        if (m_charCount > 0)
            spillChars();
        keepHiddenText(m_out);
        m_out.resize(0);
        return;
    }
    m_anchorField = state().field;
    if (m_out.isEmpty()) {
        sink().text(QStringView(m_chars, m_charCount), currentStyle());
        m_emitted += m_charCount;
        m_charCount = 0;
        return;
    }
    if (m_charCount > 0)
        spillChars();
    sink().text(m_out, currentStyle());
    m_emitted += m_out.size();
    m_out.resize(0);
}

// A U+FFFC marks a picture in the document; one of the file's text is nothing, which no count
// of what was shown takes in either (a field whose result is one has none).
void RtfReader::dropObjectMarks()
{
    const QChar object(QChar::ObjectReplacementCharacter);
    if (QStringView(m_chars, m_charCount).contains(object))
        m_charCount = std::remove(m_chars, m_chars + m_charCount, object.unicode()) - m_chars;
    if (m_out.contains(object))
        m_out.remove(object);
}

void RtfReader::finishParagraphs()
{
    if (m_box.sink)
        closeTextBox();
    ParaStyle last = m_stack.size() > 1 ? state().para : m_rootPara;
    last.breakBefore = m_pendingBreak;
    m_sink.finish(last);
}

void RtfReader::endParagraph(bool ifNotEmpty)
{
    flushText();
    if (state().dest != Destination::Body)
        return;
    m_table.pendingCells = 0;
    flushKeptSection();
    m_bodyStarted = true;
    internTabs();
    // A hidden mark ends no paragraph that is shown: a break before it waits for the next one.
    const bool hiddenMark = !ifNotEmpty && state().chr.hidden && &sink() == &m_sink;
    settleListText(hiddenMark);
    if (hiddenMark) {
        keepHiddenMark();
        return;
    }
    // The mark is in the fields open at it, which go on into the next paragraph where its text
    // is theirs: hidden text before that text is written inside them as it stands.
    m_anchorField = state().field;
    ParaStyle p = endingParagraph();
    Sink &to = sink();
    // Only a table cell's paragraph has a hidden mark of its own. Elsewhere a hidden end that
    // is not kept as hidden (\sect, \page and \column end a paragraph that has text; a text
    // box's \par) is a shown mark, as it is saved.
    CharStyle mark = currentStyle();
    if (&to != &m_table.recorder)
        mark.hidden = false;
    // A paragraph left open by \page or \column (one that has no text yet) takes its break later.
    if (m_pendingBreak && !ifNotEmpty) {
        p.breakBefore = std::exchange(m_pendingBreak, quint8(0));
        // A table's paragraphs take no break: none is written in a table, so it would not
        // read back.
        if (&to == &m_table.recorder)
            p.breakBefore = ParaStyle::NoBreak;
        to.paragraph(p, mark, false);
        ++m_emitted; // a paragraph's end is content of its group as much as its text
        return;
    }
    // \sect, \page or \column: whether they end a paragraph is the document's to say, which
    // knows whether it has text. One they end takes the break waiting from before it (as
    // \page A\sect gives A the page); one they do not end keeps it for the next.
    if (m_pendingBreak && &to == &m_sink)
        p.breakBefore = std::exchange(m_pendingBreak, quint8(0));
    to.paragraph(p, mark, ifNotEmpty);
    ++m_emitted;
}

void RtfReader::handleDestination(Destination d)
{
    GroupState &st = state();
    if (isListDestination(d)) {
        flushText();
        openListGroup(d);
        return;
    }
    switch (d) {
    case Destination::Skip: {
        flushText();
        const KeptGroup kept = keptGroupStart(m_destinationWord);
        skipGroup();
        keepGroup(kept);
        return;
    }
    case Destination::Picture:
        flushText();
        if (!m_fields.empty() && m_fields.back().depth == int(m_stack.size()) && st.dest == Destination::Body)
            m_fields.back().picture = true;
        readPicture();
        return;
    case Destination::Shape:
    case Destination::ShapeInstance:
    case Destination::ShapeProperty:
    case Destination::ShapeName:
    case Destination::ShapeValue:
    case Destination::ShapeText:
    case Destination::ShapeResult:
        flushText();
        handleShapeDestination(d);
        return;
    case Destination::FontTable:
        flushText();
        // The document's table, or one inside it; one in a field or another destination is junk
        // that would be kept twice, with the field and as the table.
        if (!((st.dest == Destination::Body && m_fields.empty()) || st.dest == Destination::FontTable
              || (st.dest == Destination::Upr && st.uprOuter == Destination::FontTable))) {
            skipGroup();
            return;
        }
        // A table inside the table (in an \upr of its own, say) is part of the outer one's bytes.
        if (!m_fontTableInside) {
            m_fontTableInside = m_tok.position();
            m_fontTableDepth = int(m_stack.size());
            m_fontTableUc = st.uc;
        }
        st.dest = d;
        return;
    case Destination::FontAlt:
        flushText();
        if (st.dest == Destination::FontTable && m_fontPending)
            st.dest = d;
        else
            skipGroup();
        return;
    case Destination::ColorTable:
        flushText();
        // As for the font table: one in a field or another destination is not the document's.
        // Only the file's first table with an entry counts, as other readers take it: a later
        // one is skipped, and the numbers that text and kept RTF gave keep their colours.
        if (st.dest != Destination::Body || !m_fields.empty() || !m_colors.empty()) {
            skipGroup();
            return;
        }
        st.dest = d;
        m_red = m_green = m_blue = 0;
        m_colorSet = false;
        return;
    case Destination::Upr:
        flushText();
        st.uprOuter = st.dest;
        st.dest = Destination::Upr;
        return;
    case Destination::Ud:
        flushText();
        // Only \upr's Unicode half goes back to where \upr stood; anywhere else it is no word.
        if (st.dest == Destination::Upr)
            st.dest = st.uprOuter;
        return;
    case Destination::Field:
        flushText();
        if (st.dest == Destination::Body) {
            Field f{int(m_stack.size()), -1, QString(), QString(), m_extraDepth > 0 ? nullptr : st.start};
            // Text before the word is the document's, not the field's.
            if (f.start && groupHasContent(st)) {
                f.start = m_destinationWord.data() - 1;
                if (f.start - 2 > st.start && f.start[-2] == '\\' && f.start[-1] == '*')
                    f.start -= 2;
                f.partial = true;
            }
            // The group's own bytes are kept from its "{", those of one with text before \field
            // from the word.
            f.inHidden = f.partial ? st.chr.hidden : m_stack.size() >= 2 && m_stack[m_stack.size() - 2].chr.hidden;
            f.emittedAtStart = m_emitted;
            f.keptAtStart = keptSoFar();
            f.defWordsAtStart = m_table.defWords;
            m_fields.push_back(std::move(f));
        }
        return;
    case Destination::FieldInstruction:
        flushText();
        if (m_fields.empty() || st.dest != Destination::Body)
            skipGroup();
        else
            st.dest = d;
        return;
    case Destination::FieldResult:
        flushText();
        if (!m_fields.empty() && st.dest == Destination::Body && m_fields.back().depth + 1 == int(m_stack.size()))
            openFieldResult();
        return;
    case Destination::NestTableProps:
        st.nestProps = true;
        return;
    case Destination::Body:
    case Destination::Transparent:
        return;
    }
}

void RtfReader::handleWord(const Token &t, const Keyword *k)
{
    // \u is by far the most frequent word in files written with Unicode.
    if (Kw(k->id) == Kw::U && k->family == Family::Document && t.hasParam && m_skip == 0) {
        const char16_t c = unicodeOf(t.param);
        if (!QChar::isSurrogate(c) && !isSymbolFontCode(c) && takesPlainChars())
            addPlainChar(c);
        else
            addUnicode(c);
        m_skip = state().uc;
        if (m_skip > 0 && m_tok.skipHexEscape())
            --m_skip;
        if (m_skip == 0)
            readPlainRun();
        return;
    }
    if (m_skip > 0) {
        --m_skip;
        if (Kw(k->id) == Kw::Bin && k->family == Family::Document && t.hasParam && t.param > 0)
            m_tok.skipBytes(t.param);
        return;
    }
    const Kw id = Kw(k->id);
    const int value = t.hasParam ? t.param : k->deflt;
    switch (k->family) {
    case Family::Destination:
        m_destinationWord = t.text;
        handleDestination(Destination(k->id));
        return;
    case Family::Document:
        handleDocumentWord(id, t, value);
        return;
    case Family::FontTable:
        handleFontWord(id, value);
        return;
    case Family::ColorTable:
        handleColorWord(id, value);
        return;
    case Family::Text:
        if (k->kind == KeywordKind::Char)
            addChar(char16_t(k->deflt));
        else
            handleTextWord(id);
        return;
    case Family::Notes:
        // The numbering of notes is the document's, and written back before its text: once a
        // mark is numbered, a word that would number the rest otherwise is no longer heeded, nor
        // is one outside the text (in a field's instruction, a table of the file's), which is
        // not written back.
        if (id != Kw::Chftn && (m_notes.numbered || state().dest != Destination::Body))
            return;
        handleNoteWord(id, value);
        if (id != Kw::Chftn)
            keepDocumentWord(t);
        return;
    case Family::Character:
        flushText();
        handleCharWord(id, value);
        return;
    case Family::Paragraph:
        flushText();
        handleParaWord(id, value);
        return;
    case Family::Table:
        handleTableWord(id, value);
        // The border words a table reads describe a paragraph's border too, which is kept.
        if (const KeptWord *kept = findKeptWord(t.text); kept && m_skip == 0)
            keepWord(t, *kept);
        return;
    case Family::List:
        handleListWord(id, value);
        return;
    case Family::Field:
        handleFieldWord(id);
        return;
    }
}

void RtfReader::handleDocumentWord(Kw id, const Token &t, int value)
{
    switch (id) {
    case Kw::Bin:
        flushText();
        if (t.hasParam && t.param > 0)
            m_tok.skipBytes(t.param);
        return;
    case Kw::U:
        // Every \u with a value took the fast path; one without names no character.
        return;
    case Kw::Uc:
        state().uc = quint8(std::clamp(value, 0, MaxUc));
        return;
    case Kw::Ansi:
    case Kw::Mac:
    case Kw::Pc:
    case Kw::Pca:
        if (!textRead())
            m_charsetCodePage = id == Kw::Ansi ? m_undeclaredCodePage : id == Kw::Mac ? 10000 : id == Kw::Pc ? 437 : 850;
        return;
    case Kw::AnsiCpg:
        flushText();
        if (textRead())
            return;
        // The symbol code page is a font's, never a document's: taken for the document, every
        // word of the file that names no font (face names, field instructions, what the writer
        // writes in plain ASCII) would read as symbols, and Save could not write it back.
        m_ansiCodePage = value > 0 && value != SymbolCodePage ? value : 0;
        if (leadBytesOf(m_ansiCodePage))
            m_anyDbcs = true;
        updateLeadBytes();
        return;
    case Kw::Deff:
        // The saved file states its default font once, before its text: the first that came
        // before any text is the document's (another is a header pasted into the file).
        flushText();
        if (m_deff == NoFont && m_emitted == 0 && !m_bodyStarted)
            m_deff = value;
        return;
    default:
        return;
    }
}

void RtfReader::handleTextWord(Kw id)
{
    switch (id) {
    case Kw::Par:
        endParagraph();
        return;
    case Kw::Page:
    case Kw::Column:
        endParagraph(true);
        if (state().dest == Destination::Body)
            m_pendingBreak = id == Kw::Page ? ParaStyle::PageBreak : ParaStyle::ColumnBreak;
        return;
    case Kw::Sect:
        endParagraph(true);
        if (state().dest == Destination::Body && &sink() == &m_sink)
            m_sink.sectionEnd();
        return;
    case Kw::Line:
        addChar(0x2028);
        return;
    case Kw::Tab:
        addChar(u'\t');
        return;
    default:
        return;
    }
}

void RtfReader::handleSymbol(const Token &t)
{
    switch (t.byte) {
    case '\\':
    case '{':
    case '}':
        if (state().dest == Destination::Body || state().dest == Destination::FontTable
            || state().dest == Destination::FieldInstruction || listTextTarget(state().dest))
            addBytes(QByteArrayView(reinterpret_cast<const char *>(&t.byte), 1));
        break;
    case '~': addChar(0x00A0); break;
    case '-': addChar(0x00AD); break;
    case '_': addChar(0x2011); break;
    case '\n': endParagraph(); break;
    default: break;
    }
}

} // namespace rtf
