/*
 * Carries the font, colour and style numbering of one document over to another along with a piece
 * of its text. prepareCopy puts the source's tables on the root frame of the copied part, which is
 * where adoptKept looks for them. adoptKept loads a Renumbering from both root frames, settles the
 * stylesheet first, rewrites the kept RTF inside the pasted document and last stores the grown
 * tables on the target's root frame. It inserts no text: in the target only the root frame's
 * format changes.
 */
#include "rtf/document.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>

#include <algorithm>
#include <utility>
#include <climits>
#include <cstdlib>
#include <vector>

// Kept RTF names fonts and colours by their numbers in the tables of the document it was read
// into, and paragraph and character styles by their numbers in its stylesheet. A piece of one
// document inserted into another (a paste) brings those numbers along; here they become the other
// document's.

namespace rtf {

namespace {

// Names are compared whole, so \fs, which gives a size, is not taken for \f.
bool isFontWord(QByteArrayView name)
{
    return name == "f" || name == "af" || name == "pnf";
}

// The parameter of these words is an entry number of the colour table. apply leaves 0 as it is and
// sends higher numbers through color.
bool isColorWord(QByteArrayView name)
{
    static constexpr const char *names[] = {"cf", "cb", "chcbpat", "chcfpat", "highlight", "ulc", "brdrcf", "cbpat",
                                            "cfpat", "clcbpat", "clcfpat", "clcbpatraw", "clcfpatraw", "trcbpat",
                                            "trcfpat", "pncf"};
    for (const char *n : names)
        if (name == n)
            return true;
    return false;
}

bool isStyleWord(QByteArrayView name)
{
    return name == "s" || name == "cs" || name == "ds" || name == "ts";
}

// The state of one paste. The maps remember every number translated so far, so a font used by a
// hundred runs adds at most one entry to the target. The tables, nextFont and keepStyles must be
// set before apply runs, since it reads them all.
struct Renumbering
{
    // The pasted document's fonts and colours by number, and the target's tables, which gain
    // only the entries kept RTF names.
    QHash<int, QVariantList> pastedFonts;
    QVariantList pastedColors; ///< from entry 1 on
    QVariantList targetFonts;
    // The same fonts as RTF text. font() extends it together with targetFonts, so the two stay in
    // step.
    QByteArray targetTable;
    QVariantList targetColors; ///< from entry 1 on
    // One above the highest font number in the target, not the count of its fonts: with fonts 0
    // and 4 it starts at 5.
    int nextFont = 0;
    QHash<int, int> fonts;  ///< the pasted document's font number: the target's
    QHash<int, int> colors; ///< the same for colour table entries (0 stays 0)
    bool keepStyles = false;

    // Gives the target's number for a font of the pasted document, adding the font to the target's
    // tables if it has no equal there. Returns -1 for a number the pasted document does not
    // define; apply then drops the word.
    int font(int number)
    {
        if (const auto it = fonts.constFind(number); it != fonts.constEnd())
            return *it;
        const auto pasted = pastedFonts.constFind(number);
        if (pasted == pastedFonts.constEnd())
            return -1;
        const QVariantList &e = *pasted;
        // An entry holds number, name, character set and pitch. Fonts are equal when the last
        // three agree; the number is what differs between documents, so it is not compared.
        for (const QVariant &t : std::as_const(targetFonts)) {
            const QVariantList te = t.toList();
            if (te.size() >= 4 && te[1] == e[1] && te[2] == e[2] && te[3] == e[3])
                return fonts[number] = te[0].toInt();
        }
        const int mine = nextFont++;
        targetFonts.append(QVariant(QVariantList{mine, e[1], e[2], e[3]}));
        // Font 5 named Arial with character set 0 and pitch 2 becomes {\f5\fnil\fcharset0\fprq2
        // Arial;}.
        QByteArray entry = "{\\f" + QByteArray::number(mine) + "\\fnil\\fcharset" + QByteArray::number(e[2].toInt());
        if (e[3].toInt() > 0)
            entry += "\\fprq" + QByteArray::number(e[3].toInt());
        entry += ' ';
        for (const QChar c : e[1].toString()) {
            if (c == u';' || c == u'\\' || c == u'{' || c == u'}' || c.unicode() < 0x20 || c.unicode() >= 0x7F)
                entry += "\\u" + QByteArray::number(short(c.unicode())) + '?';
            else
                entry += char(c.unicode());
        }
        targetTable += entry + ";}";
        return fonts[number] = mine;
    }

    // Colour numbers count from 1 while the lists count from 0, so entry 3 is read at index 2 and
    // a match at index j is returned as j + 1. Returns -1 for a number outside the pasted table.
    int color(int number)
    {
        if (const auto it = colors.constFind(number); it != colors.constEnd())
            return *it;
        if (number < 1 || number > pastedColors.size())
            return -1;
        const QVariant &c = pastedColors[number - 1];
        // Two entries without a value match each other, but never one with a value, although
        // toUInt would give 0 for the empty one and so confuse it with a real 0.
        for (qsizetype j = 0; j < targetColors.size(); ++j)
            if (targetColors[j].isValid() == c.isValid() && (!c.isValid() || targetColors[j].toUInt() == c.toUInt()))
                return colors[number] = int(j + 1);
        targetColors.append(c);
        return colors[number] = int(targetColors.size());
    }

    // A word whose number has no entry here is dropped: it named nothing in the pasted document
    // either.
    QByteArray apply(QByteArrayView in)
    {
        QByteArray out;
        out.reserve(in.size() + 16);
        const char *p = in.data();
        const char *const end = p + in.size();
        const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        bool openWord = false; // out ends with a control word that nothing delimits yet
        while (p < end) {
            // Text and braces are copied as they are, and so is a lone backslash at the very end,
            // which has nothing after it to name a word.
            if (*p != '\\' || p + 1 >= end) {
                out.append(*p++);
                openWord = false;
                continue;
            }
            if (!isAlpha(p[1])) {
                // An escaped character is copied in one piece: four bytes for a form like \'e9,
                // two for the others. Were the second backslash of a pair left for the next round,
                // the text after it would be read as a control word.
                const qsizetype n = p[1] == '\'' ? std::min<qsizetype>(4, end - p) : 2;
                out.append(p, n);
                p += n;
                openWord = false;
                continue;
            }
            const char *name = ++p;
            while (p < end && isAlpha(*p))
                ++p;
            const QByteArrayView word(name, p - name);
            const char *digits = p;
            if (p < end && *p == '-')
                ++p;
            while (p < end && isDigit(*p))
                ++p;
            const QByteArrayView param(digits, p - digits);
            const bool space = p < end && *p == ' ';
            p += space;
            // A minus with no digits after it is no parameter. The word is then copied with the
            // minus and not renumbered.
            const bool hasParam = !param.isEmpty() && param != "-";
            const int value = hasParam ? param.toInt() : 0;
            // The parameter counts raw bytes that follow. They are copied unread, because a
            // backslash among them is data. The count is cut to what is left of the input.
            if (word == "bin" && hasParam && value > 0) {
                out.append(name - 1, p - name + 1);
                const qsizetype take = std::min<qsizetype>(value, end - p);
                out.append(p, take);
                p += take;
                openWord = false;
                continue;
            }
            bool drop = false;
            int renumbered = value;
            if (hasParam && isFontWord(word)) {
                renumbered = font(value);
                drop = renumbered < 0;
            } else if (hasParam && value > 0 && isColorWord(word)) {
                renumbered = color(value);
                drop = renumbered < 0;
            } else if (isStyleWord(word) && !keepStyles) {
                drop = true;
            }
            if (drop) {
                // Its delimiter stays only where it ends the word before it.
                if (space && openWord)
                    out.append(' ');
                // With \b\f9 x and font 9 unknown, \b is still open, so the space is kept and
                // gives \b x. With \b \f9 x the first space has already closed \b, and keeping the
                // second would add a space to the text.
                openWord = openWord && !space;
                continue;
            }
            out.append('\\');
            out.append(word.data(), word.size());
            // An unchanged number is copied digit for digit, so a word that needs no translation
            // keeps its exact spelling.
            if (hasParam && renumbered != value)
                out.append(QByteArray::number(renumbered));
            else
                out.append(param.data(), param.size());
            if (space)
                out.append(' ');
            openWord = !space;
        }
        return out;
    }
};

// The stylesheet group of a document's kept groups, or nothing.
QByteArrayView stylesheetOf(const QByteArray &kept)
{
    // The result is a view into kept, so kept must outlive it and stay unmodified while it is
    // used.
    const qsizetype start = kept.indexOf("{\\stylesheet");
    if (start < 0)
        return {};
    int depth = 0;
    for (qsizetype i = start; i < kept.size(); ++i) {
        const char c = kept[i];
        // The character after a backslash is skipped, so \{ and \} do not count as group braces. A
        // group that never closes gives nothing.
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return QByteArrayView(kept).sliced(start, i + 1 - start);
        }
    }
    return {};
}

// RTF as a reader takes it: without line ends, and without the spaces that only end a control
// word before a backslash or a brace (the writer places both as it likes).
QByteArray normalisedRtf(QByteArrayView rtf)
{
    QByteArray out;
    out.reserve(rtf.size());
    bool inWord = false;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '\r' || c == '\n')
            continue;
        // Both {\s1 \b Title;} and {\s1\b Title;} come out as the second form. The space before
        // Title stays, since a letter follows it.
        if (c == ' ' && inWord && i + 1 < rtf.size() && (rtf[i + 1] == '\\' || rtf[i + 1] == '{' || rtf[i + 1] == '}')) {
            inWord = false;
            continue;
        }
        if (c == '\\' && i + 1 < rtf.size() && ((rtf[i + 1] >= 'a' && rtf[i + 1] <= 'z') || (rtf[i + 1] >= 'A' && rtf[i + 1] <= 'Z'))) {
            inWord = true;
        } else if (c == '\\') {
            // The escaped character goes out together with its backslash, so the second backslash
            // of a pair cannot start a word.
            out.append(c);
            if (++i < rtf.size())
                out.append(rtf[i]);
            inWord = false;
            continue;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
            inWord = false;
        }
        out.append(c);
    }
    return out;
}

// Gives 0 for a document without anchors, so numbering then starts at 1.
int maxAnchor(const QTextDocument &doc)
{
    int max = 0;
    for (const QTextFormat &f : doc.allFormats())
        if (f.hasProperty(KeptAnchorProperty))
            max = std::max(max, std::abs(f.intProperty(KeptAnchorProperty)));
    return max;
}

} // namespace

// Call this on the copied part while the source is still at hand: part gets the tables its kept
// numbers refer to. Of the source's kept groups it takes only the stylesheet.
void prepareCopy(QTextDocument &part, const QTextDocument &source)
{
    const QTextFrameFormat root = source.rootFrame()->frameFormat();
    QTextFrameFormat tables = part.rootFrame()->frameFormat();
    for (int property : {KeptFontsProperty, KeptFontTableProperty, DefaultFontProperty, KeptColorsProperty,
                         DocumentCodePageProperty})
        if (root.hasProperty(property))
            tables.setProperty(property, root.property(property));
    if (const QByteArrayView styles = stylesheetOf(root.property(KeptDocumentProperty).toByteArray()); !styles.isEmpty())
        tables.setProperty(KeptDocumentProperty, styles.toByteArray());
    part.rootFrame()->setFrameFormat(tables);

    // The selection began inside a note's mark: the note is the whole mark's.
    const QTextBlock first = part.begin();
    if (first.begin() == first.end())
        return;
    const QTextFragment frag = first.begin().fragment();
    const QString mark = frag.charFormat().stringProperty(NoteMarkProperty);
    // With the mark 12 and a selection that began at the 2, the text does not start with 12, so
    // the note's properties are taken off. A first fragment that starts with the whole mark keeps
    // its note.
    if (mark.isEmpty() || frag.text().startsWith(mark))
        return;
    QTextCharFormat f = frag.charFormat();
    for (int property : {NoteMarkProperty, KeptAfterProperty, KeptAnchorProperty})
        f.clearProperty(property);
    QTextCursor c(&part);
    c.setPosition(frag.position());
    c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
    // This replaces the format instead of merging into it; a merge would leave the cleared
    // properties in place.
    c.setCharFormat(f);
}

// Changes pasted in place, so that its kept RTF speaks in the target's numbers and can then be
// inserted.
void adoptKept(QTextDocument &pasted, QTextDocument &target)
{
    const QTextFrameFormat from = pasted.rootFrame()->frameFormat();
    QTextFrameFormat to = target.rootFrame()->frameFormat();
    Renumbering r;

    r.targetFonts = to.property(KeptFontsProperty).toList();
    r.targetTable = to.property(KeptFontTableProperty).toByteArray();
    for (const QVariant &v : std::as_const(r.targetFonts)) {
        const QVariantList e = v.toList();
        // The bound keeps the + 1 from overflowing an int.
        if (e.size() >= 4 && e[0].toInt() < INT_MAX)
            r.nextFont = std::max(r.nextFont, e[0].toInt() + 1);
    }
    for (const QVariant &v : from.property(KeptFontsProperty).toList()) {
        const QVariantList e = v.toList();
        // When a number is defined twice, its first entry counts.
        if (e.size() >= 4 && !r.pastedFonts.contains(e[0].toInt()))
            r.pastedFonts.insert(e[0].toInt(), e);
    }
    r.targetColors = to.property(KeptColorsProperty).toList();
    r.pastedColors = from.property(KeptColorsProperty).toList();
    // font and color only ever append, so a changed size later tells that a table has grown.
    const qsizetype fontsBefore = r.targetFonts.size(), colorsBefore = r.targetColors.size();

    // Styles: kept where both documents have the same stylesheet, or where the target has none and
    // takes the pasted one; dropped otherwise, as their numbers would name other styles.
    const QByteArray pastedKept = from.property(KeptDocumentProperty).toByteArray();
    QByteArray targetKept = to.property(KeptDocumentProperty).toByteArray();
    const QByteArrayView pastedStyles = stylesheetOf(pastedKept);
    const QByteArrayView targetStyles = stylesheetOf(targetKept);
    if (!pastedStyles.isEmpty() && targetStyles.isEmpty()) {
        // Set before apply runs, which would otherwise strip the style numbers out of the
        // stylesheet itself.
        r.keepStyles = true;
        targetKept.append(r.apply(pastedStyles));
        to.setProperty(KeptDocumentProperty, targetKept);
    } else {
        r.keepStyles = !pastedStyles.isEmpty() && normalisedRtf(pastedStyles) == normalisedRtf(targetStyles);
    }

    // Every piece of kept RTF of the pasted text, renumbered; its anchors get numbers the target
    // does not use yet, so that a pasted footnote mark beside the one it was copied from stays a
    // mark of its own.
    QHash<int, int> anchors;
    int nextAnchor = maxAnchor(target) + 1;
    // New formats are gathered first and set after the walk, because setting one may split or join
    // the fragments being iterated. Formats do not change the length of the text, so the stored
    // positions stay right.
    struct Change
    {
        int position, length;
        QTextCharFormat format;
    };
    std::vector<Change> chars;
    std::vector<std::pair<int, QTextBlockFormat>> blocks;
    std::vector<std::pair<int, QTextCharFormat>> marks;
    const auto renumberChar = [&](QTextCharFormat &f) {
        bool changed = false;
        for (int property : {KeptCharProperty, KeptAfterProperty}) {
            if (!f.hasProperty(property))
                continue;
            f.setProperty(property, r.apply(f.property(property).toByteArray()));
            changed = true;
        }
        if (f.hasProperty(KeptAnchorProperty)) {
            const int old = f.intProperty(KeptAnchorProperty);
            // Equal old anchors get one new number, so pieces that shared an anchor still share
            // it.
            auto it = anchors.find(old);
            if (it == anchors.end())
                it = anchors.insert(old, nextAnchor++);
            f.setProperty(KeptAnchorProperty, *it);
            changed = true;
        }
        return changed;
    };
    for (QTextBlock b = pasted.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        bool changed = false;
        for (int property : {KeptParagraphProperty, KeptLeadProperty, KeptSectionProperty}) {
            if (!bf.hasProperty(property))
                continue;
            bf.setProperty(property, r.apply(bf.property(property).toByteArray()));
            changed = true;
        }
        if (changed)
            blocks.emplace_back(b.position(), bf);
        // The format of the paragraph's end is separate from its fragments, and an empty paragraph
        // has no other character format.
        if (QTextCharFormat mark = b.charFormat(); renumberChar(mark))
            marks.emplace_back(b.position(), mark);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            QTextCharFormat f = frag.charFormat();
            if (renumberChar(f))
                chars.push_back({frag.position(), frag.length(), f});
        }
    }
    QTextCursor c(&pasted);
    for (const auto &[position, format] : blocks) {
        c.setPosition(position);
        c.setBlockFormat(format);
    }
    for (const auto &[position, format] : marks) {
        c.setPosition(position);
        c.setBlockCharFormat(format);
    }
    for (const Change &change : chars) {
        c.setPosition(change.position);
        c.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        c.setCharFormat(change.format);
    }
    // The target's tables, with what kept RTF made them gain.
    if (r.targetFonts.size() != fontsBefore) {
        // A target without fonts takes the pasted default font, or 0 if that number is undefined.
        // This comes before the lists are stored, because font may add an entry here too.
        if (fontsBefore == 0)
            to.setProperty(DefaultFontProperty, r.font(from.intProperty(DefaultFontProperty)) >= 0
                                                    ? r.font(from.intProperty(DefaultFontProperty)) : 0);
        to.setProperty(KeptFontsProperty, r.targetFonts);
        to.setProperty(KeptFontTableProperty, r.targetTable);
    }
    if (r.targetColors.size() != colorsBefore)
        to.setProperty(KeptColorsProperty, r.targetColors);
    target.rootFrame()->setFrameFormat(to);
}

} // namespace rtf
