#include "builder.h"

#include "document.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <atomic>
#include <vector>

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
void DocumentBuilder::addToList(size_t instance, const ListStyle &style, QTextCursor &cursor)
{
    if (instance >= m_listStates.size())
        m_listStates.resize(instance + 1);
    ListState &l = m_listStates[instance];
    if (l.list && l.items < ListPartItems) {
        l.list->add(cursor.block());
        ++l.items;
        return;
    }
    if (l.parts == 0)
        l.chain = newListChain();
    QTextListFormat f = listFormat(style);
    f.setProperty(ListChainProperty, l.chain);
    f.setProperty(ListPartProperty, l.parts++);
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

// The index of list's first item at or after position (how many stand before it), its items
// being in the document's order.
int firstItemFrom(const QTextList &list, int position)
{
    int low = 0, high = list.count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (list.item(middle).position() < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The parts of each list of a document, by chain, found again only when the document gains or
// loses a list: an edit changes how many items the parts have, never which parts there are.
class ListChains : public QObject
{
public:
    explicit ListChains(QTextDocument *doc) : QObject(doc), m_doc(doc) { doc->installEventFilter(this); }

    static ListChains &of(const QTextDocument &doc)
    {
        auto *d = const_cast<QTextDocument *>(&doc);
        auto *chains = dynamic_cast<ListChains *>(d->property(PropertyName).value<QObject *>());
        if (!chains) {
            chains = new ListChains(d);
            d->setProperty(PropertyName, QVariant::fromValue<QObject *>(chains));
        }
        return *chains;
    }

    struct Place
    {
        int chain = -1; // in m_chains
        int part = 0;   // in its parts
    };

    // Where list is among its chain's parts; no chain for a list of one part.
    Place place(const QTextList *list)
    {
        if (m_stale)
            rebuild();
        return m_places.value(list);
    }

    // The items of the parts before the one at place.
    int itemsBefore(Place place) const
    {
        if (place.chain < 0)
            return 0;
        qint64 items = 0;
        const std::vector<QPointer<QTextList>> &parts = m_chains[size_t(place.chain)];
        for (int i = 0; i < place.part; ++i)
            if (const QTextList *l = parts[size_t(i)])
                items += l->count();
        return int(std::min<qint64>(items, 1 << 30));
    }

    // The first item of all the chain's parts.
    QTextBlock firstItem(Place place, const QTextList &list) const
    {
        if (place.chain >= 0)
            for (const QTextList *l : m_chains[size_t(place.chain)])
                if (l && l->count() > 0)
                    return l->item(0);
        return list.count() > 0 ? list.item(0) : QTextBlock();
    }

    // The last item before position of the file's list number whose level is level or one above.
    QTextBlock lastAtOrAbove(int number, int level, int position)
    {
        if (m_stale)
            rebuild();
        QTextBlock found;
        for (const QPointer<QTextList> &list : m_byNumber.value(number)) {
            if (!list || list->count() == 0 || list->format().intProperty(ListLevelProperty) > level
                || list->item(0).position() >= position)
                continue;
            const QTextBlock last = list->item(firstItemFrom(*list, position) - 1);
            if (!found.isValid() || last.position() > found.position())
                found = last;
        }
        return found;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_doc && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
            m_stale = true;
        return false;
    }

private:
    static constexpr const char *PropertyName = "listron-list-chains";

    void rebuild()
    {
        m_stale = false;
        m_places.clear();
        m_chains.clear();
        m_byNumber.clear();
        QHash<int, int> byChain;
        std::vector<std::vector<std::pair<int, QTextList *>>> parts;
        for (QObject *child : m_doc->children()) {
            auto *list = qobject_cast<QTextList *>(child);
            if (!list)
                continue;
            const QTextListFormat f = list->format();
            m_byNumber[f.intProperty(ListNumberProperty)].emplace_back(list);
            if (!f.hasProperty(ListChainProperty))
                continue;
            const int chain = f.intProperty(ListChainProperty);
            auto it = byChain.constFind(chain);
            if (it == byChain.constEnd()) {
                it = byChain.insert(chain, int(parts.size()));
                parts.emplace_back();
            }
            parts[size_t(*it)].emplace_back(f.intProperty(ListPartProperty), list);
        }
        for (auto &chain : parts) {
            if (chain.size() < 2)
                continue;
            std::stable_sort(chain.begin(), chain.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            const int index = int(m_chains.size());
            m_chains.emplace_back();
            for (const auto &[order, list] : chain) {
                m_places.insert(list, Place{index, int(m_chains.back().size())});
                m_chains.back().emplace_back(list);
            }
        }
    }

    QTextDocument *m_doc;
    bool m_stale = true;
    QHash<const QTextList *, Place> m_places;
    std::vector<std::vector<QPointer<QTextList>>> m_chains;
    QHash<int, std::vector<QPointer<QTextList>>> m_byNumber; ///< every list, by the file's list number
};

// Where b stands in list, whose items are in the document's order.
int indexInList(const QTextList &list, const QTextBlock &b)
{
    const int low = firstItemFrom(list, b.position());
    return low < list.count() && list.item(low) == b ? low : std::max(0, list.itemNumber(b));
}

int itemNumber(const QTextList &list, const QTextBlock &b)
{
    const QTextListFormat f = list.format();
    ListChains &chains = ListChains::of(*list.document());
    const int before = chains.itemsBefore(chains.place(&list));
    return std::clamp(before + indexInList(list, b), 0, 1 << 20)
        + (f.hasProperty(ListStartProperty) ? std::clamp(f.intProperty(ListStartProperty), 0, 1 << 20) : 1);
}

// The number the most recent item of level shows before b, in the file's list (\ls) number;
// 1 where the list has none since its last item of a level above. A list that starts again
// after an item of a level above has none of those among its items: the walk passes over all of
// them at once. Among the items of a level that goes on over them, the item is looked for in the
// lists of that level and the ones above.
QString levelNumber(const QTextBlock &b, int number, int level)
{
    ListChains &chains = ListChains::of(*b.document());
    const auto numberOf = [&](const QTextBlock &item) {
        const QTextList *l = item.isValid() ? item.textList() : nullptr;
        if (!l || l->format().intProperty(ListLevelProperty) != level)
            return QStringLiteral("1");
        return numberText(l->format().style(), itemNumber(*l, item));
    };
    const auto firstOfRun = [&](const QTextBlock &item, const QTextList &list) {
        const QTextBlock first = chains.firstItem(chains.place(&list), list);
        return first.isValid() && first.position() < item.position() ? first : item;
    };
    QTextBlock from = b;
    if (const QTextList *own = b.textList()) {
        if (own->format().boolProperty(ListNoRestartProperty))
            return numberOf(chains.lastAtOrAbove(number, level, b.position()));
        from = firstOfRun(b, *own);
    }
    int steps = 0;
    for (QTextBlock p = from.previous(); p.isValid() && steps < 100000; p = p.previous(), ++steps) {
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
        if (f.boolProperty(ListNoRestartProperty))
            return numberOf(chains.lastAtOrAbove(number, level, p.position()));
        p = firstOfRun(p, *l);
    }
    return QStringLiteral("1");
}

} // namespace

int newListChain()
{
    static std::atomic<int> next{0};
    return ++next;
}

int listItemNumber(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    return list ? itemNumber(*list, b) : 0;
}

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
