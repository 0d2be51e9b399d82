#include "builder.h"

#include "document.h"

#include <QTextBlock>
#include <QTextList>

#include <algorithm>

// Lists: each level of a list the file numbers is one QTextList, numbered on over the whole
// document; an item of a level above starts a level below it afresh, as Word counts.

namespace rtf {

namespace {

QTextListFormat listFormat(const ListStyle &s)
{
    QTextListFormat f;
    switch (s.kind) {
    case ListStyle::Decimal: f.setStyle(QTextListFormat::ListDecimal); break;
    case ListStyle::LowerLetter: f.setStyle(QTextListFormat::ListLowerAlpha); break;
    case ListStyle::UpperLetter: f.setStyle(QTextListFormat::ListUpperAlpha); break;
    case ListStyle::LowerRoman: f.setStyle(QTextListFormat::ListLowerRoman); break;
    case ListStyle::UpperRoman: f.setStyle(QTextListFormat::ListUpperRoman); break;
    case ListStyle::Bullet: f.setStyle(QTextListFormat::ListDisc); break;
    case ListStyle::None: f.setStyle(QTextListFormat::ListStyleUndefined); break;
    }
    // The paragraph's own margins place the item, as the file gives them.
    f.setIndent(0);
    if (s.kind != ListStyle::Bullet) {
        f.setNumberPrefix(s.prefix);
        f.setNumberSuffix(s.suffix);
    } else {
        f.setProperty(ListBulletProperty, s.prefix);
    }
    f.setProperty(ListNumberProperty, s.list);
    f.setProperty(ListLevelProperty, s.level);
    f.setProperty(ListStartProperty, s.start);
    if (!s.restart)
        f.setProperty(ListNoRestartProperty, true);
    if (!s.numbers.isEmpty() && s.kind != ListStyle::Bullet)
        f.setProperty(ListNumbersProperty, s.numbers);
    return f;
}

} // namespace

// An item's marker stands where its first line would start (\li plus \fi), its text at its
// indent when the first line hangs, else at the first tab stop after the marker, as Word
// places them. Qt would draw the marker right against the text, so the block tells Qt's
// layout to draw none and the editing area draws it in its place.
void DocumentBuilder::placeListItem(const ParaStyle &p, QTextBlockFormat &f)
{
    if (f.layoutDirection() == Qt::RightToLeft)
        return;
    f.setProperty(QTextFormat::ListStyle, int(QTextListFormat::ListStyleUndefined));
    if (p.firstIndent < 0)
        return;
    // The marker's width is not known here: a digit or a bullet and its text at 12 pt.
    constexpr int CharWidth = 120, DefaultTab = 720;
    const ListStyle &s = *p.list;
    const qint64 markerEnd = qint64(p.leftIndent) + p.firstIndent
        + CharWidth * (s.kind == ListStyle::Bullet ? 1 : s.prefix.size() + s.suffix.size() + 1);
    qint64 text = (markerEnd / DefaultTab + 1) * DefaultTab;
    if (p.tabs)
        for (const TabStop &t : *p.tabs)
            if (t.position > markerEnd && t.kind != TabStop::Bar)
                text = std::min<qint64>(text, t.position);
    f.setTextIndent(double(text - p.leftIndent) / 15.0);
}

int DocumentBuilder::listInstance(const ListStyle &s)
{
    // Levels below this one start again at their next item.
    for (auto it = m_currentList.lower_bound({s.list, s.level + 1});
         it != m_currentList.end() && it->first.first == s.list;)
        it = m_listInstances[size_t(it->second)].style->restart ? m_currentList.erase(it) : std::next(it);
    auto [it, added] = m_currentList.try_emplace({s.list, s.level}, int(m_listInstances.size()));
    // A level that changes its numbering, as an override can, is a list of its own.
    if (!added && !(m_listInstances[size_t(it->second)].style == &s))
        it->second = int(m_listInstances.size()), added = true;
    if (added)
        m_listInstances.push_back({&s});
    return it->second;
}

// An item costs Qt time by the items its list already has: a list that has ListPartItems goes on
// in a new one, numbered on from where it ends.
void DocumentBuilder::addToList(size_t instance, QTextCursor &cursor)
{
    ListInstance &l = m_listInstances[instance];
    if (l.list && l.items < ListPartItems) {
        l.list->add(cursor.block());
        ++l.items;
        return;
    }
    l.before += l.items;
    QTextListFormat f = listFormat(*l.style);
    if (l.before > 0)
        f.setProperty(ListStartProperty, int(std::min<qint64>(qint64(l.style->start) + l.before, 1 << 30)));
    l.list = cursor.createList(f);
    l.items = 1;
}

namespace {

// The numbers as the reader numbers notes, Word's way: a, b ... z, aa; roman up to 3999.
QString numberText(QTextListFormat::Style style, int n)
{
    QString number;
    switch (style) {
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
        for (int k = n; k > 0; k = (k - 1) / 26)
            number.prepend(QChar(char16_t('a' + (k - 1) % 26)));
        break;
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
        static const struct { int value; const char *digits; } romans[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
            {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
        int k = n < 4000 ? n : 0;
        for (const auto &r : romans)
            for (; k >= r.value; k -= r.value)
                number += QLatin1String(r.digits);
        if (number.isEmpty())
            number = QString::number(n);
        break;
    }
    default:
        number = QString::number(n);
        break;
    }
    if (style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListUpperRoman)
        number = number.toUpper();
    return number;
}

int itemNumber(const QTextList &list, const QTextBlock &b)
{
    const QTextListFormat f = list.format();
    return std::clamp(list.itemNumber(b), 0, 1 << 20)
        + (f.hasProperty(ListStartProperty) ? std::clamp(f.intProperty(ListStartProperty), 0, 1 << 20) : 1);
}

// The number the most recent item of level shows before b, in the file's list (\ls) number;
// 1 where the list has none since its last item of a level above.
QString levelNumber(const QTextBlock &b, int number, int level)
{
    int steps = 0;
    for (QTextBlock p = b.previous(); p.isValid() && steps < 100000; p = p.previous(), ++steps) {
        const QTextList *l = p.textList();
        if (!l)
            continue;
        const QTextListFormat f = l->format();
        if (f.intProperty(ListNumberProperty) != number)
            continue;
        const int itsLevel = f.intProperty(ListLevelProperty);
        if (itsLevel == level)
            return numberText(f.style(), itemNumber(*l, p));
        if (itsLevel < level)
            break;
    }
    return QStringLiteral("1");
}

} // namespace

QString listMarker(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    if (!list)
        return QString();
    const QTextListFormat f = list->format();
    switch (f.style()) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: {
        const QString bullet = f.stringProperty(ListBulletProperty);
        return bullet.isEmpty() ? QStringLiteral("\u2022") : bullet;
    }
    case QTextListFormat::ListStyleUndefined:
        return QString();
    default:
        break;
    }
    const QString own = numberText(f.style(), itemNumber(*list, b));
    const QString numbers = f.stringProperty(ListNumbersProperty);
    if (numbers.isEmpty())
        return f.numberPrefix() + own + f.numberSuffix();
    const int level = f.intProperty(ListLevelProperty);
    QString marker = f.numberPrefix();
    for (const QChar c : numbers) {
        if (c.unicode() >= 9)
            marker += c;
        else if (c.unicode() == level)
            marker += own;
        else
            marker += levelNumber(b, f.intProperty(ListNumberProperty), c.unicode());
    }
    return marker + f.numberSuffix();
}

} // namespace rtf
