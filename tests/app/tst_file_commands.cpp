/*
 * Drives the form's file commands through their menu actions, with real dialogs and real files in
 * a temporary folder that is made anew for each test run. Triggering an action blocks while its
 * modal dialog is open, so a test arms the answers first, triggers the action, and then checks the
 * text area, the dialogs' remembered names and the bytes on disk. Message boxes are recorded in a
 * Box, which lets a test assert either what was shown or that nothing was. Two scope guards make
 * writes fail on purpose, one through permissions and one through a size limit.
 */
#include "Unit1.h"
#include "common/files.h"
#include "common/forms.h"
#include "common/modal.h"
#include "common/testrun.h"
#include "common/widgets.h"
#include "platform/documentfile.h"
#include "platform/tapplication.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testing::ModalWatch;
using testing::answerFileDialog;
using testing::blockTexts;
using testing::formatAt;
using testing::makeForm;
using testing::readBytes;
using testing::systemError;
using testing::writeBytes;

namespace {

using Shown = testing::FileDialogShown;

/// The error box, or any other message box, as it was shown.
struct Box
{
    bool came = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Arms an answer for the next message box. The box pointer is written when that happens, so it
// must outlive the watch. Callers keep the returned watch in a QPointer and delete it after the
// command, because a watch that saw no box would otherwise stay armed for a later one.
ModalWatch *watchBox(Box *box)
{
    return ModalWatch::onNext<QMessageBox>([box](QMessageBox *b) {
        *box = {true, b->windowTitle(), b->text(), b->icon()};
        // Clicking the default button, or rejecting when there is none, closes the box either way
        // and lets the blocked trigger() return.
        b->defaultButton() ? b->defaultButton()->click() : b->reject();
    });
}

/// Bold, italic, underline and explicit colour of each character, as one comparable string.
QString formatting(const TRichEdit *edit)
{
    QString out;
    const QString text = edit->toPlainText();
    for (int i = 0; i < text.size(); ++i) {
        const QTextCharFormat f = formatAt(edit, i);
        // The w of a bold red "word" becomes "w:b#ff0000 " and an unformatted p becomes "p: ".
        // Colour is added where the format has a foreground of its own, so text that merely
        // inherits the area's colour differs from text explicitly given the same one.
        out += QStringLiteral("%1:%2%3%4%5 ").arg(text.at(i))
                   .arg(f.fontWeight() == QFont::Bold ? QStringLiteral("b") : QString())
                   .arg(f.fontItalic() ? QStringLiteral("i") : QString())
                   .arg(f.fontUnderline() ? QStringLiteral("u") : QString())
                   .arg(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString());
    }
    return out;
}

/// Writes in the document as a user would with formatting applied: "plain", bold red "word",
/// a new paragraph in italics.
void writeFormattedText(TRichEdit *edit)
{
    edit->setText(QStringLiteral("plain "));
    QTextCursor c(edit->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(Qt::red));
    c.insertText(QStringLiteral("word"), bold);
    c.insertBlock();
    QTextCharFormat italic;
    italic.setFontItalic(true);
    // insertText() applies exactly the format passed, so the bold and red of the previous
    // paragraph don't carry over. The finished text is 17 characters long: "plain word", one line
    // break and the six Cyrillic letters.
    c.insertText(QStringLiteral("курсив"), italic);
}

/// Keeps this process's effective user unprivileged while alive, so that permission bits count
/// even when the tests run as root.
class Unprivileged
{
public:
    Unprivileged() : m_was(::geteuid())
    {
        // The group goes first, because once the effective user is no longer root the process may
        // not change its group. For a process not started as root nothing is changed and failed()
        // stays false.
        if (m_was == 0 && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
            m_failed = true;
    }
    ~Unprivileged()
    {
        if (m_was == 0) {
            // Root must be regained before the group can be set back, hence the reverse order.
            // Both calls also run after a half-finished switch, such as a changed group with an
            // unchanged user.
            std::ignore = ::seteuid(0);
            std::ignore = ::setegid(0);
        }
    }
    bool failed() const { return m_failed; }

private:
    uid_t m_was;
    bool m_failed = false;
};

/// Limits the size of files this process writes while alive. SIGXFSZ is left as the program's
/// start-up set it: beyond the limit write() must fail with EFBIG rather than kill the editor.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Lowers the soft limit and keeps the hard one, since an ordinary process may raise its
        // soft limit again only up to the hard limit. The limit covers the whole process, so the
        // guard's scope should enclose little more than the write being tested.
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
    }

private:
    rlimit m_old{};
};

} // namespace

class TestFileCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newKeepsTheAreaAndTheDialogs();
    void newThenSaveWritesOneSpace();
    void saveTwiceOverwritesWithoutQuestion();
    void openRestoresTextAndFormatting();
    void openShowsEachPlainTextLine_data();
    void openShowsEachPlainTextLine();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void openFailureShowsErrorAndKeepsContent_data();
    void openFailureShowsErrorAndKeepsContent();
    void failedWriteKeepsTheOldFile();
    void readOnlyTargetCannotBeCreated();
    void exitClosesAtOnce();

private:
    // Valid between init() and cleanup(); outside them m_dir is null.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Resetting the pointer deletes the folder with everything the test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileCommands::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // QTemporaryDir creates its folder for the owner alone. Without wider rights a process that
    // has dropped root could not even reach a file inside, and the read-only test would fail on
    // the folder instead of on the file's own mode.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
}

void TestFileCommands::cleanup()
{
    // Waits for a dialog that is still closing before checking for leftover windows, so that a
    // slow close isn't reported as a leak.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    testing::verifyNoWindowLeft();
    m_dir.reset();
}

void TestFileCommands::newKeepsTheAreaAndTheDialogs()
{
    auto form = makeForm();
    TFont font = form->RichEdit1->Font();
    font.Name = QStringLiteral("DejaVu Serif");
    font.Height = -20;
    form->RichEdit1->setFont(font);
    form->RichEdit1->setColor(clYellow);
    form->OpenDialog1->FileName = path("opened.rtf");
    form->SaveDialog1->FileName = path("saved.rtf");
    writeFormattedText(form->RichEdit1);

    form->N2->trigger();
    QCOMPARE(form->RichEdit1->Text(), QStringLiteral(" "));
    QCOMPARE(form->RichEdit1->Font().Name, font.Name);
    QCOMPARE(form->RichEdit1->Font().Height, font.Height);
    QCOMPARE(form->RichEdit1->Color(), clYellow);
    QCOMPARE(form->RichEdit1->viewport()->palette().color(QPalette::Base), QColor(Qt::yellow));
    QCOMPARE(form->OpenDialog1->FileName, path("opened.rtf"));
    QCOMPARE(form->SaveDialog1->FileName, path("saved.rtf"));

    form->RichEdit1->setFocus();
    // Puts the caret behind the single space, so the typed word follows it and the text becomes "
    // typed".
    QTest::keyClick(form->RichEdit1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->RichEdit1, QStringLiteral("typed"));
    QCOMPARE(form->RichEdit1->Text(), QStringLiteral(" typed"));
    const QTextCharFormat typed = formatAt(form->RichEdit1, 3);
    // Typed text must carry no font properties of its own. It then takes its look from the
    // document's default font, and the bold or italics of the discarded text can't leak into it.
    QVERIFY(!typed.hasProperty(QTextFormat::FontFamilies));
    QVERIFY(!typed.hasProperty(QTextFormat::FontPointSize));
    QVERIFY(typed.fontWeight() != QFont::Bold);
    QCOMPARE(form->RichEdit1->document()->defaultFont().family(), font.Name);
}

void TestFileCommands::newThenSaveWritesOneSpace()
{
    auto form = makeForm();
    writeFormattedText(form->RichEdit1);
    form->N2->trigger();
    answerFileDialog(path("new.rtf"));
    form->N4->trigger();

    const QByteArray saved = readBytes(path("new.rtf"));
    QVERIFY2(saved.startsWith("{\\rtf"), saved.constData());
    QTextDocument back;
    // Reads the file back with the program's own loader, so the check is on the text a user would
    // get and not on the exact RTF.
    loadDocumentFile(path("new.rtf"), back);
    QCOMPARE(back.toPlainText(), QStringLiteral(" "));
}

void TestFileCommands::saveTwiceOverwritesWithoutQuestion()
{
    auto form = makeForm();
    form->RichEdit1->setText(QStringLiteral("first version"));
    Shown first;
    // The name has no extension; the checks below expect the file at notes.txt, with nothing at
    // notes, and RTF inside despite the .txt ending.
    answerFileDialog(path("notes"), true, &first);
    form->N4->trigger();
    QVERIFY(first.came);
    QCOMPARE(first.name, QString());
    QVERIFY(!QFile::exists(path("notes")));
    QVERIFY(readBytes(path("notes.txt")).startsWith("{\\rtf"));
    QVERIFY(readBytes(path("notes.txt")).contains("first version"));

    form->RichEdit1->setText(QStringLiteral("second version"));
    Shown second;
    Box question;
    QPointer<ModalWatch> boxWatch = watchBox(&question);
    answerFileDialog(QString(), true, &second);
    form->N4->trigger();
    // No box is expected here, so the watch is normally still armed. If it has already gone, the
    // QPointer is null and the delete does nothing.
    delete boxWatch.data();
    QVERIFY(second.came);
    QVERIFY(!question.came);
    QCOMPARE(second.directory, m_dir->path());
    QCOMPARE(second.name, QStringLiteral("notes.txt"));
    QCOMPARE(form->SaveDialog1->FileName, path("notes.txt"));
    QVERIFY(readBytes(path("notes.txt")).contains("second version"));
    QVERIFY(!readBytes(path("notes.txt")).contains("first version"));
    // Hidden files are listed too, so a temporary file left behind by saving would show up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
}

void TestFileCommands::openRestoresTextAndFormatting()
{
    auto saver = makeForm();
    writeFormattedText(saver->RichEdit1);
    const QString expected = formatting(saver->RichEdit1);
    answerFileDialog(path("formatted.rtf"));
    saver->N4->trigger();
    // The first form is destroyed before the second opens the file, so the formatting can reach it
    // through the file alone.
    saver.reset();

    auto form = makeForm();
    form->RichEdit1->setColor(clYellow);
    form->RichEdit1->setText(QStringLiteral("to be replaced"));
    answerFileDialog(path("formatted.rtf"));
    form->N3->trigger();
    QCOMPARE(blockTexts(*form->RichEdit1->document()), (QStringList{"plain word", "курсив"}));
    QCOMPARE(formatting(form->RichEdit1), expected);
    QCOMPARE(form->OpenDialog1->FileName, path("formatted.rtf"));
    QCOMPARE(form->RichEdit1->Color(), clYellow);
    QCOMPARE(form->RichEdit1->viewport()->palette().color(QPalette::Base), QColor(Qt::yellow));
}

void TestFileCommands::openShowsEachPlainTextLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF only") << QByteArray("first\nsecond\nthird");
    QTest::newRow("CR only") << QByteArray("first\rsecond\rthird");
    QTest::newRow("CR LF") << QByteArray("first\r\nsecond\r\nthird");
}

void TestFileCommands::openShowsEachPlainTextLine()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeBytes(path("lines.txt"), bytes));
    auto form = makeForm();
    answerFileDialog(path("lines.txt"));
    form->N3->trigger();
    QCOMPARE(blockTexts(*form->RichEdit1->document()), (QStringList{"first", "second", "third"}));
    QCOMPARE(form->RichEdit1->Text(), QStringLiteral("first\nsecond\nthird"));
}

void TestFileCommands::cancelChangesNothing_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TestFileCommands::cancelChangesNothing()
{
    QFETCH(bool, save);
    const QByteArray onDisk = "{\\rtf1\\ansi on disk}";
    QVERIFY(writeBytes(path("file.rtf"), onDisk));
    auto form = makeForm();
    writeFormattedText(form->RichEdit1);
    const QString before = formatting(form->RichEdit1);
    TOpenDialog *dialog = save ? static_cast<TOpenDialog *>(form->SaveDialog1) : form->OpenDialog1;
    // The remembered name differs from the one given to the cancelled dialog. A command that
    // ignored the cancel would therefore change FileName, create other.rtf or, for open, alter the
    // text.
    dialog->FileName = path("file.rtf");

    Shown shown;
    answerFileDialog(path("other.rtf"), false, &shown);
    (save ? form->N4 : form->N3)->trigger();
    QVERIFY(shown.came);
    QCOMPARE(shown.name, QStringLiteral("file.rtf"));
    QCOMPARE(formatting(form->RichEdit1), before);
    QCOMPARE(dialog->FileName, path("file.rtf"));
    QCOMPARE(readBytes(path("file.rtf")), onDisk);
    QVERIFY(!QFile::exists(path("other.rtf")));
}

void TestFileCommands::openFailureShowsErrorAndKeepsContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // Qt Test runs data functions before init(), when no folder exists yet. The @ stands in for
    // its path and is replaced in the test itself, giving a message such as: Cannot open file
    // "<folder>/missing.rtf".
    QTest::newRow("missing file") << "missing.rtf"
                                  << QStringLiteral("Cannot open file \"@/missing.rtf\". %1.").arg(systemError(ENOENT));
    QTest::newRow("missing folder") << "nowhere/missing.rtf"
                                    << QStringLiteral("Cannot open file \"@/nowhere/missing.rtf\". %1.").arg(systemError(ENOENT));
}

void TestFileCommands::openFailureShowsErrorAndKeepsContent()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    message.replace(u'@', m_dir->path());
    auto form = makeForm();
    writeFormattedText(form->RichEdit1);
    const QString before = formatting(form->RichEdit1);

    Box box;
    QPointer<ModalWatch> boxWatch = watchBox(&box);
    answerFileDialog(path(name));
    form->N3->trigger();
    delete boxWatch.data();

    QVERIFY(box.came);
    QCOMPARE(box.text, message);
    QCOMPARE(box.caption, Application->Title());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(formatting(form->RichEdit1), before);
    QVERIFY(form->isVisible());
}

void TestFileCommands::failedWriteKeepsTheOldFile()
{
    const QByteArray old = "{\\rtf1\\ansi the previous document}";
    QVERIFY(writeBytes(path("old.rtf"), old));
    auto form = makeForm();
    // At 20000 characters the document can't fit within the 4096 bytes allowed below, so the write
    // fails partway.
    form->RichEdit1->setText(QString(20000, u'z'));
    Box box;
    QPointer<ModalWatch> boxWatch = watchBox(&box);
    answerFileDialog(path("old.rtf"));
    {
        // The limit ends with this block, before the checks and any test output that might go to a
        // file.
        FileSizeLimit limit(4096);
        form->N4->trigger();
    }
    delete boxWatch.data();
    QVERIFY(box.came);
    QCOMPARE(box.text, QStringLiteral("Failed to Save Stream."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(readBytes(path("old.rtf")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.rtf"});
    QCOMPARE(form->RichEdit1->Text(), QString(20000, u'z'));
}

void TestFileCommands::readOnlyTargetCannotBeCreated()
{
    const QByteArray old = "{\\rtf1\\ansi read-only}";
    QVERIFY(writeBytes(path("locked.rtf"), old));
    QCOMPARE(::chmod(QFile::encodeName(path("locked.rtf")).constData(), 0444), 0);
    auto form = makeForm();
    form->RichEdit1->setText(QStringLiteral("new text"));
    Box box;
    QPointer<ModalWatch> boxWatch = watchBox(&box);
    // This watch is kept as well, because on the skip path the action isn't triggered, and an
    // unused file dialog answer would stay armed for the next test.
    QPointer<ModalWatch> dialogWatch = answerFileDialog(path("locked.rtf"));
    bool unprivileged = false;
    {
        Unprivileged nobody;
        // The outcome is carried out of the block so that privileges are restored and both watches
        // deleted before QSKIP leaves the function. It is also true when an ordinary user runs the
        // tests, since the file's mode then applies anyway.
        unprivileged = !nobody.failed();
        if (unprivileged)
            form->N4->trigger();
    }
    delete boxWatch.data();
    delete dialogWatch.data();
    if (!unprivileged)
        QSKIP("running as root and cannot change to an unprivileged user");
    QVERIFY(box.came);
    QCOMPARE(box.text, QStringLiteral("Cannot create file \"%1\". %2.").arg(path("locked.rtf"), systemError(EACCES)));
    QCOMPARE(readBytes(path("locked.rtf")), old);
    QVERIFY(form->isVisible());
}

void TestFileCommands::exitClosesAtOnce()
{
    auto form = makeForm();
    form->RichEdit1->setText(QStringLiteral("unsaved"));
    // Unsaved text is in the area, yet closing must neither ask about it nor leave the window
    // visible.
    Box question;
    QPointer<ModalWatch> boxWatch = watchBox(&question);
    form->N20->trigger();
    delete boxWatch.data();
    QVERIFY(!question.came);
    QVERIFY(!form->isVisible());
}

int main(int argc, char **argv)
{
    // The application object has to exist before the tests create a widget, and being declared
    // first it is also destroyed last.
    TApplication app(argc, argv);
    TestFileCommands test;
    return testing::exec(&test, argc, argv);
}

#include "tst_file_commands.moc"
