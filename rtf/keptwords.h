#pragma once

#include "sink.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <set>

namespace rtf {

/// A control word the reader does not show but keeps, written back where it stood.
struct KeptWord
{
    enum Kind : quint8 {
        Document,        ///< of the whole document: page size, margins, \deftab ...
        Section,         ///< of the current section
        Paragraph,       ///< of the current paragraph; reset by \pard
        BorderSide,      ///< starts a paragraph border: the border words after it are the paragraph's
        Border,          ///< describes the border started last
        BorderElsewhere, ///< starts a border of something else (a cell, a row, characters, the page)
        Character,       ///< of the current characters; reset by \plain
        Underline,       ///< an underline Qt draws as another; slot is its index in underlineKinds()
        DoubleStrike,    ///< \striked1
        Anchored,        ///< stands for something at its place in the text (\chatn, \chpgn ...)
    };
    Kind kind;
    quint8 slot; ///< words of one slot replace each other; 0: only the same word does
};

/// The entry for a word the reader keeps, or nullptr.
const KeptWord *findKeptWord(QByteArrayView name);

/// Destinations that belong to the document as a whole, and to a section.
bool isDocumentDestination(QByteArrayView name);
bool isSectionDestination(QByteArrayView name);
/// Whether a destination the reader skips is kept: not one it shows in another way.
bool isKeptDestination(QByteArrayView name);

/// Values styles hold, each made once, so that equal ones are one object and compare equal by
/// address. A file whose values are all different would keep a second copy of each beside the
/// document's, so past MaxEntries the set starts again empty: the values live on in the styles
/// that hold them, and one that comes back after that is a new object (its format is then found
/// by Qt rather than by the builder).
template <typename T>
class Interned
{
public:
    static constexpr size_t MaxEntries = size_t(1) << 14;
    using Ptr = std::shared_ptr<const T>;

    /// The object equal to value, made when there is none; added tells whether it was.
    Ptr intern(T &&value, bool *added = nullptr)
    {
        if (const auto found = m_set.find(value); found != m_set.end()) {
            if (added)
                *added = false;
            return *found;
        }
        if (m_set.size() >= MaxEntries)
            m_set.clear();
        if (added)
            *added = true;
        return *m_set.insert(std::make_shared<const T>(std::move(value))).first;
    }
    /// The object equal to value, or nullptr.
    Ptr find(const T &value) const
    {
        const auto found = m_set.find(value);
        return found == m_set.end() ? Ptr() : *found;
    }

private:
    struct Less
    {
        using is_transparent = void;
        bool operator()(const Ptr &a, const Ptr &b) const { return *a < *b; }
        bool operator()(const Ptr &a, const T &b) const { return *a < b; }
        bool operator()(const T &a, const Ptr &b) const { return a < *b; }
    };
    std::set<Ptr, Less> m_set;
};

/// words (which may be nullptr) with token ("\name" and its parameter) added, interned in
/// interned. With replace, an earlier occurrence of the same word or of one of its slot goes.
/// added, when given, tells whether a string new to interned was made.
std::shared_ptr<const QByteArray> withKeptWord(Interned<QByteArray> &interned, const std::shared_ptr<const QByteArray> &words,
                                               QByteArrayView token, QByteArrayView name, quint8 slot, bool replace,
                                               bool *added = nullptr);

} // namespace rtf
