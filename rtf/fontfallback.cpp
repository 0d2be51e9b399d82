#include "codepages.h"
#include "sink.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>

#include <cstring>

// The faces a font of the file falls back on where it is not installed.

namespace rtf {

namespace {

// Word's old script-specific names of a face: "Times New Roman CYR", "Arial Cyr", "Courier New CE".
QString withoutScriptSuffix(const QString &name)
{
    static const char *const suffixes[] = {" CYR", " CE", " Greek", " Tur", " Baltic", " (Arabic)", " (Hebrew)",
                                           " (Vietnamese)"};
    for (const char *suffix : suffixes)
        if (name.endsWith(QLatin1StringView(suffix), Qt::CaseInsensitive))
            return name.chopped(qsizetype(std::strlen(suffix))).trimmed();
    return {};
}

QFont::StyleHint hintOf(const FontInfo &font)
{
    switch (font.family) {
    case 1: return QFont::Serif;
    case 2: return QFont::SansSerif;
    case 3: return QFont::Monospace;
    case 4: return QFont::Cursive;
    case 5: return QFont::Fantasy;
    default: return font.pitch == 1 ? QFont::Monospace : QFont::AnyStyle;
    }
}

QRecursiveMutex cacheMutex;

QString genericFamily(QFont::StyleHint hint)
{
    static QHash<int, QString> found;
    QMutexLocker lock(&cacheMutex);
    auto it = found.constFind(int(hint));
    if (it == found.constEnd()) {
        // A face that is nowhere, so that the hint alone decides.
        QFont f(QStringLiteral("Listron No Such Face"));
        f.setStyleHint(hint);
        it = found.insert(int(hint), QFontInfo(f).family());
    }
    return *it;
}

// The installed family Qt draws name in, or nothing when name is neither installed nor an
// alias the system knows ("Times New Roman" for a metric twin). Qt finds an alias only for a
// font's single family, not in a list, so the list gets the family itself.
QString installed(const QString &name)
{
    if (name.isEmpty())
        return {};
    static QHash<QString, QString> found;
    QMutexLocker lock(&cacheMutex);
    auto it = found.constFind(name);
    if (it == found.constEnd()) {
        const QString family = QFontInfo(QFont(name)).family();
        // An unknown name gets the face of no name at all.
        const bool known = QFontDatabase::hasFamily(name) || family != genericFamily(QFont::AnyStyle);
        it = found.insert(name, known ? family : QString());
    }
    return *it;
}

} // namespace

QStringList fontFallbacks(const FontInfo &font)
{
    QStringList families{font.name};
    // The font database needs a GUI application; without one nothing is drawn anyway.
    if (font.name.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return families;
    const auto add = [&families](const QString &family) {
        if (!family.isEmpty() && !families.contains(family, Qt::CaseInsensitive))
            families.append(family);
    };
    // The Symbol font's text is read as Unicode (Greek, arrows, mathematics), which a
    // symbol-encoded face installed under that name does not draw: it gets a text face.
    if (font.codePage == SymbolCodePage) {
        add(genericFamily(QFont::Serif));
        return families;
    }
    add(installed(font.name));
    add(installed(font.alt));
    add(installed(withoutScriptSuffix(font.name)));
    add(installed(withoutScriptSuffix(font.alt)));
    if (const QFont::StyleHint hint = hintOf(font); hint != QFont::AnyStyle)
        add(genericFamily(hint));
    return families;
}

} // namespace rtf
