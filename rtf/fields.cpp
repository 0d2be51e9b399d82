#include "reader.h"

#include <algorithm>
#include <utility>

// Fields: each result's text carries its field, and the reader makes the result of the fields
// that Word leaves without one.

namespace rtf {

namespace {

// The words of a field instruction: quoted text is one word without its quotes, and "\\"
// inside it stands for one backslash (Word writes paths so).
QStringList instructionWords(QStringView instruction)
{
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < instruction.size(); ++i) {
        const QChar c = instruction[i];
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any)
                words.append(std::exchange(word, QString()));
            any = false;
        } else if (quoted && c == u'\\' && i + 1 < instruction.size() && instruction[i + 1] == u'\\') {
            word.append(c);
            ++i;
            any = true;
        } else {
            word.append(c);
            any = true;
        }
    }
    if (any)
        words.append(word);
    return words;
}

// HYPERLINK "address" [\l "place"] [\o "tip"] [\t target] [\m] [\n] [\h]: the address with
// its place as a fragment, or an empty string for any other field.
QString linkAddress(QStringView instruction)
{
    const QStringList words = instructionWords(instruction);
    if (words.isEmpty() || words.first().compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};
    QString address, place;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words[i];
        if (w.compare(u"\\l", Qt::CaseInsensitive) == 0 && i + 1 < words.size())
            place = words[++i];
        else if ((w.compare(u"\\o", Qt::CaseInsensitive) == 0 || w.compare(u"\\t", Qt::CaseInsensitive) == 0)
                 && i + 1 < words.size())
            ++i;
        else if (!w.startsWith(u'\\') && address.isEmpty())
            address = w;
    }
    if (!place.isEmpty())
        address += u'#' + place;
    return address;
}

} // namespace

void RtfReader::handleFieldWord(Kw id)
{
    if (m_fields.empty() || state().dest != Destination::Body)
        return;
    QString &words = m_fields.back().words;
    switch (id) {
    case Kw::FieldDirty: words += u"\\flddirty"; return;
    case Kw::FieldEdit: words += u"\\fldedit"; return;
    case Kw::FieldLock: words += u"\\fldlock"; return;
    case Kw::FieldPrivate: words += u"\\fldpriv"; return;
    default: return;
    }
}

void RtfReader::openFieldResult()
{
    Field &f = m_fields.back();
    f.resultStart = m_emitted;
    f.hiddenAtResult = m_hiddenKept;
    FieldInfo &info = m_fieldInfos.emplace_back();
    info.id = int(m_fieldInfos.size());
    info.instruction = f.instruction;
    info.words = f.words;
    info.outer = state().field;
    info.href = linkAddress(f.instruction);
    if (info.href.isEmpty() && info.outer)
        info.href = info.outer->href;
    state().field = &info;
}

void RtfReader::closeField()
{
    Field f = std::move(m_fields.back());
    m_fields.pop_back();
    // A second \field in the same group closes before the first: a group it keeps whole (as a
    // hidden symbol) holds the first one too; otherwise the first one is the one to keep it.
    const bool shared = !m_fields.empty() && m_fields.back().depth == f.depth;
    if (f.keptWhole)
        return;
    // Word keeps the character of a SYMBOL field in its instruction and often writes an empty
    // result; the character is made here so that it is not lost.
    if (state().dest != Destination::Body || (f.resultStart >= 0 && f.resultStart != m_emitted))
        return;
    // A hidden result is kept with its field around it.
    if (f.resultStart >= 0 && f.hiddenAtResult != m_hiddenKept)
        return;
    // Nothing of its bytes has taken effect yet (text, kept pieces, a row's definition, a
    // marker waiting for its paragraph, a picture): read again, they would make nothing twice.
    const bool untouched = f.start && m_extraDepth == 0 && f.emittedAtStart == m_emitted && f.keptAtStart == keptSoFar()
                           && f.defWordsAtStart == m_table.defWords && !f.picture;
    if (f.instruction.trimmed().startsWith(u"SYMBOL", Qt::CaseInsensitive)) {
        if (state().chr.hidden) {
            // A hidden symbol is kept as its field, in the hidden text's words, and not shown:
            // as it stands in the file, or made again from its instruction when something of its
            // group has taken effect already (hidden text in it is kept on its own).
            QByteArray own;
            if (untouched) {
                if (f.partial)
                    own.append('{');
                own.append(keptRtf(QByteArrayView(f.start, m_tok.position() - f.start)));
            } else {
                fieldStart(own, f.words, f.instruction);
                own.append('}');
            }
            flushKeptSection();
            m_bodyStarted = true;
            keepHidden(own);
            if (shared && untouched)
                m_fields.back().keptWhole = true;
            return;
        }
        symbolField(f.instruction.trimmed());
        return;
    }
    // A field without a result has no text to carry it: it is kept as it stands in the file,
    // unless something of it has taken effect already. Read again where the saved file has it,
    // a row's definition in it would define the row written before it.
    if (!untouched || shared)
        return;
    ++m_keptPieces;
    QByteArray own;
    if (f.partial)
        own = '{' + QByteArray(f.start, m_tok.position() - f.start);
    const QByteArrayView bytes = keptRtf(f.partial ? QByteArrayView(own) : QByteArrayView(f.start, m_tok.position() - f.start));
    if (!m_bodyStarted) {
        m_keptDocument.append(bytes);
        return;
    }
    flushKeptSection();
    if (f.inHidden) {
        // Its bytes do not say that it stood in hidden text: read again outside it, a character
        // that hidden text drops (a NUL) would be text.
        QByteArray out("{");
        hiddenCharWords(out);
        out.append(' ');
        out.append(bytes);
        out.append('}');
        sink().keptAfter(out);
        return;
    }
    sink().keptAfter(bytes);
}

// SYMBOL code [\f "font"] [\s points] [\u | \a | \j | \h]
void RtfReader::symbolField(const QString &instruction)
{
    QStringList words;
    QString word;
    bool quoted = false;
    for (QChar c : instruction.sliced(6)) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    if (words.isEmpty())
        return;
    bool ok = false;
    const QString &number = words.first();
    const uint code = number.startsWith(u"0x", Qt::CaseInsensitive) ? number.sliced(2).toUInt(&ok, 16) : number.toUInt(&ok);
    if (!ok || code == 0 || code > 0x10FFFF)
        return;
    CharStyle style = currentStyle();
    bool unicode = code > 0xFF;
    bool shiftJis = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words[i];
        if (w == u"\\f" && i + 1 < words.size())
            style.font = fontByName(words[++i]);
        else if (w == u"\\s" && i + 1 < words.size())
            style.size = std::clamp(words[++i].toInt(), 0, 1638) * 2;
        else if (w == u"\\u")
            unicode = true;
        else if (w == u"\\j")
            shiftJis = true;
    }
    QString text;
    const int cp = style.font && style.font->codePage ? style.font->codePage : documentCodePage();
    if (unicode && !shiftJis) {
        // Half a surrogate pair is no character.
        if (code >= 0xD800 && code <= 0xDFFF)
            return;
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
    } else if (cp == SymbolCodePage || cp == PrivateSymbolCodePage) {
        const quint8 b = quint8(code);
        text = QChar(cp == SymbolCodePage ? symbolToUnicode(b) : char16_t(0xF000 + b));
    } else {
        char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        const bool two = code > 0xFF;
        m_decoder.decode(shiftJis ? 932 : cp, QByteArrayView(bytes + (two ? 0 : 1), two ? 2 : 1), text);
    }
    // A U+FFFC marks a picture in the document: the file's own is nothing.
    if (text == QChar(QChar::ObjectReplacementCharacter))
        return;
    textTarget();
    flushText();
    sink().text(text, style);
    m_emitted += text.size();
}

} // namespace rtf
