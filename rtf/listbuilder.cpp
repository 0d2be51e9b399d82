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
#include <utility>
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
    if (!s.numbered && s.kind != ListStyle::Bullet && s.kind != ListStyle::None)
        f.setProperty(ListNoNumberProperty, true);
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
// being in the document's order; from `from` on, where every item before it stands before position.
int firstItemFrom(const QTextList &list, int position, int from = 0)
{
    // Galloping from `from`: the items of a run are mostly few.
    int low = from, step = 1, high = low;
    const int count = list.count();
    while (high < count && list.item(high).position() < position) {
        low = high + 1;
        high = low + step;
        step *= 2;
    }
    high = std::min(high, count);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (list.item(middle).position() < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

constexpr int Levels = 9;

int levelOf(const QTextListFormat &f)
{
    return std::clamp(f.intProperty(ListLevelProperty), 0, Levels - 1);
}

int startOf(const QTextListFormat &f)
{
    return f.hasProperty(ListStartProperty) ? std::clamp(f.intProperty(ListStartProperty), 0, 1 << 20) : 1;
}

// The numbers of the document's lists as Save writes them and a reader counts them: the items
// of one written list (\ls) in the document's order, whichever QTextList each is in (a level's
// items after a deleted item above, items pasted among them, the parts of a long list), each
// level counted from its start, again after an item of a level above unless it goes on
// (\levelnorestart), a level above that has had no item counting as at its start once one below
// it comes (as Word and LibreOffice count). Each level is numbered as its first list in the
// document says (its kind, marker, start), the one whose level Save writes.
//
// The items of a written list are kept as runs: items of one QTextList that follow each other
// among the written list's items, all of one level and numbered one after another, so that a
// long list costs a few runs; they are found again, when first asked for, after a change of the
// document that may have changed which lists its paragraphs are in.
class ListNumbering : public QObject
{
public:
    explicit ListNumbering(QTextDocument *doc) : QObject(doc), m_doc(doc)
    {
        doc->installEventFilter(this);
        m_blocks = doc->blockCount();
        connect(doc, &QTextDocument::contentsChange, this, &ListNumbering::changing);
        connect(doc, &QTextDocument::contentsChanged, this, &ListNumbering::changed);
    }

    static ListNumbering &of(const QTextDocument &doc)
    {
        auto *d = const_cast<QTextDocument *>(&doc);
        auto *numbering = dynamic_cast<ListNumbering *>(d->property(PropertyName).value<QObject *>());
        if (!numbering) {
            numbering = new ListNumbering(d);
            d->setProperty(PropertyName, QVariant::fromValue<QObject *>(numbering));
        }
        return *numbering;
    }

    struct Numbers
    {
        int level = 0;
        int counters[Levels] = {}; ///< each level's number at the item, its own at level
        /// Each level's first list's format, which its numbers are shown in; none for a level
        /// without items.
        const QTextListFormat *formats = nullptr;
    };

    // The numbers block, an item of list, shows.
    bool numbersOf(const QTextBlock &block, const QTextList &list, Numbers &out)
    {
        if (m_listsStale)
            gather();
        const auto place = m_placeOf.constFind(&list);
        if (place == m_placeOf.constEnd())
            return false;
        Group &group = m_groups[size_t(place->first)];
        if (group.built != m_generation)
            restart(group);
        const int index = indexOf(list, block);
        // The runs up to the item's, as far as they are not found yet.
        while (group.next[size_t(place->second)] <= index && !group.heap.empty())
            step(group);
        const std::vector<int> &runs = group.runsOf[size_t(place->second)];
        // The last run of the list that starts at or before index.
        const auto it = std::upper_bound(runs.begin(), runs.end(), index,
                                         [&](int i, int run) { return i < group.runs[size_t(run)].first; });
        if (it == runs.begin())
            return false;
        const Run &run = group.runs[size_t(*(it - 1))];
        out.level = run.level;
        std::copy(std::begin(run.counters), std::end(run.counters), out.counters);
        const qint64 own = qint64(run.counters[run.level]) + (index - run.first);
        out.counters[run.level] = int(std::min<qint64>(own, 1 << 30));
        out.formats = group.formats;
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_doc && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
            m_listsStale = true;
            ++m_generation;
        }
        return false;
    }

private:
    static constexpr const char *PropertyName = "listron-list-numbering";

    struct Run
    {
        const QTextList *list;
        int first;  ///< its first item's index in list
        int level;
        int counters[Levels]; ///< each level's number at its first item
    };
    struct Next
    {
        int position; // of the item, when it was pushed: the order of the heap
        int list;     // in the group's lists
        int index;    // of the item
        bool operator>(const Next &o) const { return position > o.position; }
    };
    // The runs of a group are found as far as they are asked for: those before an item number it.
    // Typing moves the items after it all alike, so the heap of each list's next item keeps its
    // order; any other change finds them again.
    struct Group
    {
        std::vector<QPointer<QTextList>> lists;
        quint64 built = 0;                    ///< the generation its runs are of
        std::vector<Run> runs;                ///< in the document's order
        std::vector<std::vector<int>> runsOf; ///< each list's runs, in its order
        std::vector<int> next;                ///< each list's first item in no run yet
        std::vector<Next> heap;               ///< each list's next item, the first at the top
        int counters[Levels] = {};            ///< each level's number after the last run
        bool counted[Levels] = {};            ///< whether it has one since it last started again
        int start[Levels] = {};
        bool restart[Levels] = {};
        const QTextList *first[Levels] = {}; ///< each level's first list
        QTextListFormat formats[Levels];     ///< and its format
    };

    // A document with a layout tells what changed first (contentsChange): typing in a paragraph
    // leaves the lists as they were, a change of formats or of paragraphs (one added, joined,
    // deleted, put in or taken out of a list, undone) may not. Without a layout it tells only
    // that something changed, and the runs are found again. A list's format that changes which
    // written list it is in is not looked at again.
    void changing(int position, int removed, int added)
    {
        const int blocks = m_doc->blockCount();
        m_structural = blocks != m_blocks || (removed > 0 && added > 0)
            || (added > 0 && m_doc->findBlock(position) != m_doc->findBlock(position + added));
        m_blocks = blocks;
        m_judged = true;
    }

    void changed()
    {
        if (!std::exchange(m_judged, false) || m_structural)
            ++m_generation;
    }

    // Which written list each list of the document is in: the one of its \ls, else the one of its
    // parts (its chain), else its own, as Save gives them their \ls.
    void gather()
    {
        m_listsStale = false;
        m_placeOf.clear();
        m_groups.clear();
        QHash<std::pair<int, qintptr>, int> byKey;
        for (QObject *child : m_doc->children()) {
            auto *list = qobject_cast<QTextList *>(child);
            if (!list)
                continue;
            const QTextListFormat f = list->format();
            const int ls = f.intProperty(ListNumberProperty);
            const std::pair<int, qintptr> key = ls > 0                             ? std::pair<int, qintptr>(0, ls)
                                                : f.hasProperty(ListChainProperty) ? std::pair<int, qintptr>(1, f.intProperty(ListChainProperty))
                                                                                   : std::pair<int, qintptr>(2, qintptr(list));
            auto it = byKey.constFind(key);
            if (it == byKey.constEnd()) {
                it = byKey.insert(key, int(m_groups.size()));
                m_groups.emplace_back();
            }
            std::vector<QPointer<QTextList>> &lists = m_groups[size_t(*it)].lists;
            m_placeOf.insert(list, {*it, int(lists.size())});
            lists.emplace_back(list);
        }
    }

    static int indexOf(const QTextList &list, const QTextBlock &b)
    {
        const int low = firstItemFrom(list, b.position());
        return low < list.count() && list.item(low) == b ? low : std::max(0, list.itemNumber(b));
    }

    // The group's items in the document's order, run by run: the list whose next item comes first
    // gives the items up to the next item of another.
    void restart(Group &g)
    {
        g.built = m_generation;
        g.runs.clear();
        g.runsOf.assign(g.lists.size(), {});
        g.next.assign(g.lists.size(), 0);
        g.heap.clear();
        std::fill(std::begin(g.first), std::end(g.first), nullptr);
        int firstPosition[Levels];
        for (int i = 0; i < int(g.lists.size()); ++i) {
            const QTextList *l = g.lists[size_t(i)];
            if (!l || l->count() == 0)
                continue;
            const int position = l->item(0).position();
            g.heap.push_back({position, i, 0});
            const int level = levelOf(l->format());
            if (!g.first[level] || position < firstPosition[level]) {
                g.first[level] = l;
                firstPosition[level] = position;
            }
        }
        for (int k = 0; k < Levels; ++k) {
            g.formats[k] = g.first[k] ? g.first[k]->format() : QTextListFormat();
            g.start[k] = g.first[k] ? startOf(g.formats[k]) : 1;
            g.restart[k] = !g.formats[k].boolProperty(ListNoRestartProperty);
            g.counted[k] = false;
            g.counters[k] = 0;
        }
        std::make_heap(g.heap.begin(), g.heap.end(), std::greater<>());
    }

    // The next run.
    void step(Group &g)
    {
        std::pop_heap(g.heap.begin(), g.heap.end(), std::greater<>());
        const Next next = g.heap.back();
        g.heap.pop_back();
        const QTextList &list = *g.lists[size_t(next.list)];
        int end = list.count();
        if (!g.heap.empty()) {
            const QTextList *other = g.lists[size_t(g.heap.front().list)];
            end = firstItemFrom(list, other->item(g.heap.front().index).position(), next.index + 1);
        }
        const int level = levelOf(list.format());
        for (int k = 0; k < level; ++k)
            if (!g.counted[k])
                g.counters[k] = g.start[k], g.counted[k] = true;
        g.counters[level] = g.counted[level] ? int(std::min<qint64>(qint64(g.counters[level]) + 1, 1 << 30)) : g.start[level];
        g.counted[level] = true;
        Run run{&list, next.index, level, {}};
        for (int k = 0; k < Levels; ++k)
            run.counters[k] = g.counted[k] ? g.counters[k] : g.start[k];
        g.runsOf[size_t(next.list)].push_back(int(g.runs.size()));
        g.runs.push_back(run);
        g.counters[level] = int(std::min<qint64>(qint64(g.counters[level]) + (end - 1 - next.index), 1 << 30));
        for (int k = level + 1; k < Levels; ++k)
            if (g.restart[k])
                g.counted[k] = false;
        g.next[size_t(next.list)] = end;
        if (end < list.count()) {
            g.heap.push_back({list.item(end).position(), next.list, end});
            std::push_heap(g.heap.begin(), g.heap.end(), std::greater<>());
        }
    }

    QTextDocument *m_doc;
    int m_blocks = 0;
    bool m_judged = false, m_structural = true;
    quint64 m_generation = 1;
    bool m_listsStale = true;
    std::vector<Group> m_groups;
    QHash<const QTextList *, std::pair<int, int>> m_placeOf; ///< its group, its place in the group's lists
};

} // namespace

int newListChain()
{
    static std::atomic<int> next{0};
    return ++next;
}

namespace {

// Whether two lists of one level number their items alike.
bool numberedAlike(const QTextListFormat &a, const QTextListFormat &b)
{
    for (int p : {int(QTextFormat::ListStyle), int(QTextFormat::ListNumberPrefix), int(QTextFormat::ListNumberSuffix),
                  ListBulletProperty, ListStartProperty, ListNoRestartProperty, ListNumbersProperty, ListNoNumberProperty})
        if (a.property(p) != b.property(p))
            return false;
    return true;
}

} // namespace

void adoptLists(QTextDocument &pasted, const QTextDocument &target)
{
    std::map<std::pair<int, int>, std::vector<QTextListFormat>> targetLevels; // by \ls and level
    int next = 1;
    for (QObject *child : target.children())
        if (const auto *list = qobject_cast<const QTextList *>(child)) {
            const QTextListFormat f = list->format();
            const int ls = f.intProperty(ListNumberProperty);
            next = std::max(next, std::min(ls, 1 << 20) + 1);
            if (ls > 0)
                targetLevels[{ls, levelOf(f)}].push_back(f);
        }
    std::map<int, std::vector<QTextList *>> pastedLists; // by \ls
    for (QObject *child : pasted.children())
        if (auto *list = qobject_cast<QTextList *>(child)) {
            const int ls = list->format().intProperty(ListNumberProperty);
            next = std::max(next, std::min(ls, 1 << 20) + 1);
            if (ls > 0)
                pastedLists[ls].push_back(list);
        }
    for (const auto &entry : pastedLists) {
        // Named, not bound: a lambda does not take a structured binding with every compiler.
        const int ls = entry.first;
        const std::vector<QTextList *> &lists = entry.second;
        const bool alike = std::all_of(lists.begin(), lists.end(), [&](const QTextList *l) {
            const QTextListFormat f = l->format();
            const auto t = targetLevels.find({ls, levelOf(f)});
            return t == targetLevels.end()
                || std::all_of(t->second.begin(), t->second.end(), [&](const QTextListFormat &g) { return numberedAlike(f, g); });
        });
        if (alike)
            continue;
        for (QTextList *l : lists) {
            QTextListFormat f = l->format();
            f.setProperty(ListNumberProperty, next);
            l->setFormat(f);
        }
        ++next;
    }
}

int listItemNumber(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    ListNumbering::Numbers n;
    if (!list || !ListNumbering::of(*b.document()).numbersOf(b, *list, n))
        return 0;
    return n.counters[n.level];
}

QString listMarker(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    ListNumbering::Numbers n;
    if (!list || !ListNumbering::of(*b.document()).numbersOf(b, *list, n))
        return QString();
    const QTextListFormat &f = n.formats[n.level];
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
    if (f.boolProperty(ListNoNumberProperty))
        return f.numberPrefix() + f.numberSuffix();
    const QString numbers = f.stringProperty(ListNumbersProperty);
    if (numbers.isEmpty())
        return f.numberPrefix() + numberText(f.style(), n.counters[n.level]) + f.numberSuffix();
    QString marker = f.numberPrefix();
    for (const QChar c : numbers) {
        if (c.unicode() >= Levels) {
            marker += c;
            continue;
        }
        // A level without items is numbered plainly, as Save writes it.
        const QTextListFormat &level = n.formats[c.unicode()];
        marker += numberText(level.isValid() ? level.style() : QTextListFormat::ListDecimal, n.counters[c.unicode()]);
    }
    return marker + f.numberSuffix();
}

void fitListMarker(QString &prefix, QString &suffix, qsizetype numbers, bool places)
{
    const auto clip = [](QString &text, qsizetype room) {
        room = std::max<qsizetype>(room, 0);
        if (text.size() <= room)
            return;
        if (room > 0 && text[room - 1].isHighSurrogate())
            --room;
        text.truncate(room);
    };
    if (places && numbers > ListPlacesRoom)
        return;
    clip(prefix, (places ? ListPlacesRoom : ListMarkerRoom) - numbers);
    clip(suffix, ListMarkerRoom - numbers - prefix.size());
}

} // namespace rtf
