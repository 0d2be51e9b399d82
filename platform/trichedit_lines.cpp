#include "platform/documentfile.h"
#include "platform/trichedit.h"

#include <QTextDocument>

namespace {

// Files that are read in less than a few frames show whole at once.
constexpr qsizetype FirstPartBytes = qsizetype(1) << 20;

} // namespace

void TRichEditStrings::LoadFromFile(const QString &fileName)
{
    auto doc = std::make_unique<TRichEditDocument>();
    // A long document's beginning is on screen as soon as it is read, while the rest is read;
    // when reading fails, what was shown before comes back.
    struct Restore
    {
        TRichEdit &edit;
        ~Restore() { edit.dropFirstPart(); }
    } restore{m_edit};
    const rtf::FirstPart first{m_edit.firstScreenCharacters(), FirstPartBytes,
                               [this](const QTextDocument &part) { m_edit.showFirstPart(part); }};
    loadDocumentFile(fileName, *doc, &first);
    m_edit.replaceDocument(std::move(doc));
}

void TRichEditStrings::SaveToFile(const QString &fileName)
{
    saveDocumentFile(fileName, *m_edit.document(), m_edit.writeOptions());
}
