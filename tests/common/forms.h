#pragma once

// The program's own windows in tests. Only the tests of app/ link those classes, so everything
// here is inline and only they include this header.

#include "Unit1.h"
#include "Unit2.h"

#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>

#include <memory>

namespace testing {

/// A main window of its own, shown and ready for input.
inline std::unique_ptr<TForm1> makeForm()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("the editor window was not exposed");
    return form;
}

/// Both windows under the globals the program's handlers reach them by, as at start-up.
inline void createForms()
{
    Form1 = new TForm1;
    Form2 = new TForm2;
}

inline void deleteForms()
{
    delete Form2;
    delete Form1;
    Form2 = nullptr;
    Form1 = nullptr;
}

/// The format of the character at position, not of the one before it as the cursor reports.
inline QTextCharFormat formatAt(const TRichEdit *edit, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position + 1);
    return c.charFormat();
}

} // namespace testing
