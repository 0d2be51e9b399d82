#pragma once

#include "sink.h"

#include <QByteArray>
#include <QByteArrayView>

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

/// words (which may be nullptr) with token ("\name" and its parameter) added, interned in
/// interned. With replace, an earlier occurrence of the same word or of one of its slot goes.
/// added, when given, tells whether a string new to interned was made.
const QByteArray *withKeptWord(std::set<QByteArray> &interned, const QByteArray *words, QByteArrayView token,
                               QByteArrayView name, quint8 slot, bool replace, bool *added = nullptr);

} // namespace rtf
