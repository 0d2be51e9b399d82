#pragma once

class TRichEdit;

namespace richedit {

// Makes the editing area's accessible interface tell a screen reader the lines and the
// characters' places of paragraphs laid out in pieces (whose QTextBlock::layout() holds no
// lines), as it tells them for other paragraphs.
void installAccessibleLines(TRichEdit *edit);

} // namespace richedit
