#include "platform/documentfile.h"
#include "platform/trichedit.h"

#include <QTextDocument>

void TRichEditStrings::LoadFromFile(const QString &fileName)
{
    auto doc = std::make_unique<TRichEditDocument>();
    loadDocumentFile(fileName, *doc);
    m_edit.replaceDocument(std::move(doc));
}

void TRichEditStrings::SaveToFile(const QString &fileName)
{
    saveDocumentFile(fileName, *m_edit.document(), m_edit.writeOptions());
}
