#include "reader.h"

// Pictures, and the shapes that hold pictures and text boxes.

namespace rtf {

namespace {

bool isSevenBit(QByteArrayView bytes)
{
    for (char c : bytes)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

void appendWord(QByteArray &out, const Token &t)
{
    out.append('\\').append(t.text);
    if (t.hasParam)
        out.append(QByteArray::number(t.param));
}

// Whether rtf, a stretch of a shape's description, holds nothing but what the reader reads as
// the shape's own: \shp words, the \shpinst group and property groups {\sp {\sn ...}{\sv ...}}.
// Only such RTF is kept around a text box's text: anything else (a font table, a picture, text)
// the reader would take in again from what is written.
bool onlyShapeWords(QByteArrayView rtf)
{
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The destination word after "{" or "{\*".
    const auto skipLineEnds = [&](qsizetype i) {
        while (i < rtf.size() && (rtf[i] == '\r' || rtf[i] == '\n'))
            ++i;
        return i;
    };
    const auto groupWord = [&](qsizetype at) {
        qsizetype i = skipLineEnds(at + 1);
        if (rtf.sliced(i).startsWith("\\*"))
            i = skipLineEnds(i + 2);
        if (i >= rtf.size() || rtf[i] != '\\')
            return QByteArrayView();
        qsizetype e = i + 1;
        while (e < rtf.size() && isAlpha(rtf[e]))
            ++e;
        return rtf.sliced(i + 1, e - i - 1);
    };
    int depth = 0;
    int valueDepth = 0; // inside an \sv from this depth on: its value is the property's alone
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            if (valueDepth)
                continue;
            const QByteArrayView w = groupWord(i);
            if (w == "sv")
                valueDepth = depth;
            else if (w != "shp" && w != "shpinst" && w != "sp" && w != "sn")
                return false;
        } else if (c == '}') {
            if (valueDepth == depth)
                valueDepth = 0;
            --depth;
        } else if (c == '\\' && i + 1 < rtf.size()) {
            if (rtf.sliced(i + 1).startsWith("bin"))
                return false;
            if (valueDepth || !isAlpha(rtf[i + 1])) {
                ++i;
                continue;
            }
            qsizetype e = i + 1;
            while (e < rtf.size() && isAlpha(rtf[e]))
                ++e;
            const QByteArrayView w = rtf.sliced(i + 1, e - i - 1);
            if (!w.startsWith("shp") && w != "sp" && w != "sn" && w != "sv")
                return false;
            i = e - 1;
        }
    }
    return true;
}

} // namespace

void RtfReader::handlePictureWord(Picture &pic, Kw id, const Token &t, int value)
{
    switch (id) {
    case Kw::PictureKind: pic.kind = t.text.toByteArray(); return;
    case Kw::PictureWidth: pic.width = value; return;
    case Kw::PictureHeight: pic.height = value; return;
    case Kw::PictureGoalWidth: pic.goalWidth = value; return;
    case Kw::PictureGoalHeight: pic.goalHeight = value; return;
    case Kw::PictureScaleX: pic.scaleX = value; return;
    case Kw::PictureScaleY: pic.scaleY = value; return;
    case Kw::PictureCropLeft: pic.cropLeft = value; return;
    case Kw::PictureCropRight: pic.cropRight = value; return;
    case Kw::PictureCropTop: pic.cropTop = value; return;
    case Kw::PictureCropBottom: pic.cropBottom = value; return;
    default: return;
    }
}

// The group is read here to its end, its own tokens never reaching the main loop: the data,
// the bulk of it, is decoded once into the picture's bytes, and everything else is kept as
// written for the writer to give back.
void RtfReader::readPicture()
{
    const Destination where = state().dest;
    const bool shown = where == Destination::Body || where == Destination::ShapeValue;
    Picture pic;
    int high = -1; // the first digit of a byte whose second is still to come
    for (;;) {
        const Token t = m_tok.next();
        switch (t.kind) {
        case Token::End:
            break;
        case Token::GroupClose:
            popGroup();
            break;
        case Token::GroupOpen: {
            // A nested group (\*\blipuid, \*\picprop ...) says nothing the document shows.
            const char *start = m_tok.position() - 1;
            bool binary = false;
            int depth = 1;
            while (depth > 0) {
                const Token n = m_tok.next();
                if (n.kind == Token::End)
                    break;
                if (n.kind == Token::GroupOpen) {
                    ++depth;
                } else if (n.kind == Token::GroupClose) {
                    --depth;
                } else if (n.kind == Token::Text && m_fontTableInside) {
                    notePairs(n.text); // a picture in the font table is kept with the table's bytes
                } else if (n.kind == Token::Word && n.hasParam && n.param > 0 && n.text == "bin") {
                    // Some writers put the data in a group of its own: {\binN ...}.
                    const qint64 count = std::min<qint64>(n.param, m_tok.end() - m_tok.position());
                    if (shown)
                        pic.data.append(QByteArrayView(m_tok.position(), count));
                    m_tok.skipBytes(count);
                    binary = true;
                }
            }
            const QByteArrayView group(start, m_tok.position());
            // What is written is 7-bit text: a group with raw binary in it is not kept, nor one
            // the file's end left open, which would take in what is written after the picture.
            // Its line ends are the writer's, who breaks lines where it likes, but for one
            // after a backslash, which is a control symbol of its own. A line end after a
            // control word ends it as a space does: where what follows would join the word
            // (a space, a digit; after a word without a parameter also a letter or a "-" before a
            // digit), a space takes its place.
            if (shown && !binary && depth == 0 && isSevenBit(group)) {
                const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
                const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
                bool escaped = false;
                enum { Outside, Name, Parameter } word = Outside;
                for (qsizetype i = 0; i < group.size(); ++i) {
                    const char c = group[i];
                    if ((c == '\r' || c == '\n') && !escaped) {
                        if (word != Outside) {
                            qsizetype next = i;
                            while (next < group.size() && (group[next] == '\r' || group[next] == '\n'))
                                ++next;
                            const char n = next < group.size() ? group[next] : '\0';
                            const bool joins = n == ' ' || isDigit(n)
                                || (word == Name
                                    && (isAlpha(n) || (n == '-' && next + 1 < group.size() && isDigit(group[next + 1]))));
                            if (joins)
                                pic.words.append(' ');
                            word = Outside;
                        }
                        continue;
                    }
                    pic.words.append(c);
                    if (escaped)
                        word = isAlpha(c) ? Name : Outside;
                    else if (word == Name)
                        word = isAlpha(c) ? Name : isDigit(c) || c == '-' ? Parameter : Outside;
                    else if (word == Parameter)
                        word = isDigit(c) ? Parameter : Outside;
                    escaped = c == '\\' && !escaped;
                }
            }
            continue;
        }
        case Token::Text:
            // A picture in the font table is kept with the table's bytes, double-byte characters
            // and all (see notePairs()).
            if (m_fontTableInside)
                notePairs(t.text);
            if (!shown)
                continue;
            for (char c : t.text) {
                const int v = lex::hexValue(c);
                if (v < 0)
                    continue;
                if (high < 0) {
                    high = v;
                } else {
                    pic.data.append(char(high << 4 | v));
                    high = -1;
                }
            }
            continue;
        case Token::Word: {
            if (t.text == "bin") {
                if (t.hasParam && t.param > 0) {
                    const qint64 n = std::min<qint64>(t.param, m_tok.end() - m_tok.position());
                    if (shown)
                        pic.data.append(QByteArrayView(m_tok.position(), n));
                    m_tok.skipBytes(n);
                }
                continue;
            }
            if (!shown)
                continue;
            if (const Keyword *k = findKeyword(t.text, t.key); k && k->family == Family::Picture)
                handlePictureWord(pic, Kw(k->id), t, t.hasParam ? t.param : k->deflt);
            appendWord(pic.words, t);
            continue;
        }
        default:
            continue;
        }
        break;
    }
    if (!shown)
        return;
    if (m_box.textDone)
        m_box.shownAfter = true;
    if (where == Destination::ShapeValue && !m_shapes.empty())
        m_shapes.back().shown = true;
    flushKeptSection(); // a section's words come before the picture that starts it
    m_bodyStarted = true;
    // Its character is shown text: content of its group and of a field's result, and hidden
    // text after it in the same field is in that field already.
    m_anchorField = state().field;
    sink().picture(pic, currentStyle());
    ++m_emitted;
}

void RtfReader::handleShapeDestination(Destination d)
{
    GroupState &st = state();
    switch (d) {
    case Destination::Shape: {
        // \shp or \shpgrp, in the body or in a group's description: a group of its own there,
        // not a word in the \shpinst group itself, which would make that group body text.
        const bool inInstanceItself = st.dest == Destination::ShapeInstance && m_extraDepth == 0
            && m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest != Destination::ShapeInstance;
        if (st.dest == Destination::Body || (st.dest == Destination::ShapeInstance && !inInstanceItself)) {
            m_shapes.push_back({int(m_stack.size()), false, m_extraDepth > 0 ? nullptr : st.start});
            st.dest = Destination::Body;
        }
        return;
    }
    case Destination::ShapeInstance:
        if (st.dest == Destination::Body && !m_shapes.empty())
            st.dest = d;
        else
            skipGroup();
        return;
    case Destination::ShapeProperty:
        if (st.dest == Destination::ShapeInstance) {
            st.dest = d;
            m_shapePropertyName.clear();
        } else {
            skipGroup();
        }
        return;
    case Destination::ShapeName:
        if (st.dest == Destination::ShapeProperty)
            st.dest = d;
        else
            skipGroup();
        return;
    case Destination::ShapeValue:
        // "pib" is the shape's picture; a picture elsewhere in its properties (a fill, a
        // texture) is no content of the document's.
        if (st.dest == Destination::ShapeProperty && m_shapePropertyName.trimmed() == "pib")
            st.dest = d;
        else
            skipGroup();
        return;
    case Destination::ShapeText:
        if (st.dest == Destination::ShapeInstance && !m_shapes.empty()) {
            st.dest = Destination::Body;
            // A shape whose picture shows already keeps its text where it stands.
            if (!std::exchange(m_shapes.back().shown, true))
                openTextBox();
        } else {
            skipGroup();
        }
        return;
    case Destination::ShapeResult:
        // The copy Word writes for readers without shapes, often a picture in another
        // format, or the text box again as a frame: shown only when the shape showed nothing.
        if (!m_shapes.empty() && m_shapes.back().shown)
            skipGroup();
        return;
    default:
        return;
    }
}

// A shape's text goes to a text box of its own when the shape stands in the body's text, by
// itself (not in a group of shapes, a table, a field or another text box), with its \shptxt
// right in its \shpinst; anywhere else the text is the body's, where the shape stands.
void RtfReader::openTextBox()
{
    const Shape &shape = m_shapes.back();
    if (m_box.sink || m_shapes.size() != 1 || !shape.start || m_extraDepth > 0 || !m_fields.empty()
        || int(m_stack.size()) != shape.depth + 2 || &sink() != &m_sink)
        return;
    flushText();
    // The shape's RTF up to its text is kept as it is: none of it may be text shown already.
    const GroupState &group = m_stack[size_t(shape.depth) - 1];
    if (m_emitted != group.startEmitted || keptSoFar() != group.startKept)
        return;
    const QByteArrayView head(shape.start, state().start);
    if (!onlyShapeWords(head))
        return;
    Sink *box = m_sink.beginTextBox(keptRtf(head));
    if (!box)
        return;
    m_box = {box, int(m_stack.size()), false, nullptr, nullptr};
    m_body = box;
}

// The \shptxt group is closing, its text given: what is left of the box's last paragraph and
// table goes to it, and the body's text to the body again.
void RtfReader::closeTextBoxText()
{
    flushTable();
    // A row the box's text defined ends with it.
    m_table.rowDefined = false;
    m_table.pendingCells = 0;
    ParaStyle last = state().para;
    last.breakBefore = std::exchange(m_pendingBreak, quint8(0));
    m_body = &m_sink;
    m_box.textDone = true;
    m_box.emittedAtTextEnd = m_emitted;
    m_box.keptAtTextEnd = keptSoFar();
    m_box.pendingPara = last;
    m_box.pendingMark = currentStyle();
    // Its mark is a shown one, as it is saved, however hidden the text it ends (endParagraph()).
    m_box.pendingMark.hidden = false;
}

void RtfReader::closeTextBox()
{
    if (!m_box.textDone) {
        // The file ended inside the box's text.
        flushText();
        closeTextBoxText();
    }
    // The rest of the \shpinst is kept only when none of it shows, or it would show twice.
    const bool shownAfter = m_box.shownAfter || m_box.emittedAtEnd != m_box.emittedAtTextEnd
        || m_box.keptAtEnd != m_box.keptAtTextEnd;
    QByteArrayView tail("}");
    if (m_box.end && m_box.textEnd && !shownAfter && onlyShapeWords(QByteArrayView(m_box.textEnd, m_box.end)))
        tail = QByteArrayView(m_box.textEnd, m_box.end);
    m_sink.endTextBox(m_box.pendingPara, m_box.pendingMark, keptRtf(tail));
    m_box = TextBox();
}

} // namespace rtf
