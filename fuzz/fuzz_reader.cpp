#include "rtf/document.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

// Fontconfig keeps a little memory it no longer points to when Qt first asks it for a face; that
// is the system library's, not ours, and would otherwise stop every fresh run at its first input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Feeds each input to Open's reader (RTF, else plain text) and to the plain-text reader alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_reader";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);

    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    rtf::readDocument(bytes, doc);
    doc.toPlainText();
    QTextDocument plain;
    rtf::readPlainText(bytes, plain);
    return 0;
}
