#include "document.h"
#include "kept.h"

#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <climits>
#include <cmath>

// A paragraph's borders and shading, read from the words the reader kept for it, so that the
// editing area can draw what Qt's block format cannot hold.

namespace rtf {

namespace {

struct BorderWord
{
    const char *name;
    quint8 style;
};

constexpr BorderWord borderStyles[] = {
    {"brdrs", BorderSide::Single},       {"brdrsh", BorderSide::Single},     {"brdrth", BorderSide::Thick},
    {"brdrdb", BorderSide::Double},      {"brdrdot", BorderSide::Dotted},    {"brdrdash", BorderSide::Dashed},
    {"brdrdashsm", BorderSide::Dashed},  {"brdrdashd", BorderSide::Dashed},  {"brdrdashdd", BorderSide::Dashed},
    {"brdrdashdotstr", BorderSide::Dashed}, {"brdrhair", BorderSide::Hairline}, {"brdrtriple", BorderSide::Triple},
    {"brdrtnthsg", BorderSide::Double},  {"brdrthtnsg", BorderSide::Double}, {"brdrtnthtnsg", BorderSide::Triple},
    {"brdrtnthmg", BorderSide::Double},  {"brdrthtnmg", BorderSide::Double}, {"brdrtnthtnmg", BorderSide::Triple},
    {"brdrtnthlg", BorderSide::Double},  {"brdrthtnlg", BorderSide::Double}, {"brdrtnthtnlg", BorderSide::Triple},
    {"brdrwavy", BorderSide::Single},    {"brdrwavydb", BorderSide::Double}, {"brdremboss", BorderSide::Single},
    {"brdrengrave", BorderSide::Single}, {"brdrinset", BorderSide::Single},  {"brdroutset", BorderSide::Single},
    {"brdrframe", BorderSide::Single},   {"brdrnone", BorderSide::None},     {"brdrnil", BorderSide::None},
    {"brdrtbl", BorderSide::None},
};

} // namespace

ParagraphBorders paragraphBorders(QByteArrayView words)
{
    ParagraphBorders b;
    // The sides the border words that follow describe: \box names all four.
    BorderSide *sides[4] = {};
    int count = 0;
    forEachKeptWord(words, [&](QByteArrayView word, bool, int value) {
        const auto select = [&](std::initializer_list<BorderSide *> list) {
            count = 0;
            for (BorderSide *s : list) {
                *s = BorderSide();
                sides[count++] = s;
            }
        };
        if (word == "brdrt")
            select({&b.top});
        else if (word == "brdrb")
            select({&b.bottom});
        else if (word == "brdrl")
            select({&b.left});
        else if (word == "brdrr")
            select({&b.right});
        else if (word == "brdrbtw")
            select({&b.between});
        else if (word == "box")
            select({&b.top, &b.left, &b.bottom, &b.right});
        else if (word == "brdrbar")
            count = 0;
        else if (word == "brdrw")
            for (int i = 0; i < count; ++i)
                sides[i]->width = std::clamp(value, 0, 1440);
        else if (word == "brdrcf")
            for (int i = 0; i < count; ++i)
                sides[i]->color = std::max(value, 0);
        else if (word == "brsp")
            for (int i = 0; i < count; ++i)
                sides[i]->space = std::clamp(value, 0, 1440);
        else if (word == "shading")
            b.shading = std::clamp(value, 0, 10000), b.shaded = true;
        else if (word == "cbpat")
            b.background = std::max(value, 0), b.shaded = true;
        else if (word == "cfpat")
            b.pattern = std::max(value, 0);
        else if (word.startsWith("brdr"))
            for (const BorderWord &w : borderStyles)
                if (word == w.name) {
                    for (int i = 0; i < count; ++i)
                        sides[i]->style = w.style;
                    break;
                }
    });
    return b;
}

QColor documentColor(const QTextDocument &doc, int index)
{
    if (index <= 0)
        return QColor();
    const QVariantList colors = doc.rootFrame()->frameFormat().property(KeptColorsProperty).toList();
    if (index > colors.size() || !colors[index - 1].isValid())
        return QColor();
    return QColor::fromRgb(QRgb(colors[index - 1].toUInt()));
}

QColor shadingColor(const QTextDocument &doc, const ParagraphBorders &b)
{
    if (!b.shaded || (b.shading == 0 && documentColor(doc, b.background) == QColor()))
        return QColor();
    // The pattern's colour over the background's, in the shading's proportion; automatic is
    // black for the pattern and white for the background, as Word mixes them.
    const QColor back = documentColor(doc, b.background).isValid() ? documentColor(doc, b.background) : QColor(Qt::white);
    const QColor fore = documentColor(doc, b.pattern).isValid() ? documentColor(doc, b.pattern) : QColor(Qt::black);
    const double k = b.shading / 10000.0;
    const auto mix = [k](int f, int g) { return int(std::lround(g + (f - g) * k)); };
    return QColor(mix(fore.red(), back.red()), mix(fore.green(), back.green()), mix(fore.blue(), back.blue()));
}

} // namespace rtf
