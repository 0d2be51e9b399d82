#include "common/testrun.h"
#include "platform/tfiledialog.h"

#include "common/files.h"
#include "common/modal.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Finds the field by the object name Qt gives it in its own, non-native file dialog; the result is
// null where no such child exists.
QLineEdit *nameField(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// A failed QVERIFY here marks the test as failed but returns only from this helper. The dialog is
// then still open, and run() closes it.
void clickButton(QFileDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QPushButton *button = box->button(which);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The name goes in as a whole: typed key by key, the field's completer pops up over the buttons
// whenever the folder's listing arrives, and eats the click.
void typeAndConfirm(QFileDialog *dialog, const QString &name)
{
    QLineEdit *field = nameField(dialog);
    QVERIFY(field);
    field->setText(name);
    // The accepting button has a different role in each mode, and looking up the wrong one in the
    // box gives null.
    clickButton(dialog, dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                         : QDialogButtonBox::Open);
}

// What the dialog offered before the test touched it; run() fills it in ahead of calling act.
struct Shown
{
    QString directory;
    QString name;
    bool sizeGrip = false;
};

} // namespace

class TestFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void execute_confirmsTypedName_data();
    void execute_confirmsTypedName();
    void execute_cancelKeepsFileName_data();
    void execute_cancelKeepsFileName();
    void execute_prefillsLastName_data();
    void execute_prefillsLastName();
    void save_existingFileAsksNoQuestion();
    void listingReadsNoFile_data();
    void listingReadsNoFile();

private:
    /// Runs dialog, acting on the file dialog once it is the active modal window; fills shown with
    /// what the dialog offered. Fails the test if any other modal window comes up.
    bool run(TOpenDialog &dialog, const std::function<void(QFileDialog *)> &act, Shown *shown = nullptr);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Parent window of the dialogs. It is made anew for each row and destroyed before the folder
    // is removed.
    std::unique_ptr<QWidget> m_owner;
};

void TestFileDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_owner = std::make_unique<QWidget>();
    m_owner->show();
}

void TestFileDialog::cleanup()
{
    m_owner.reset();
    m_dir.reset();
    // Fails if a modal window has outlived the test, where it would block the input of the next
    // one.
    QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

bool TestFileDialog::run(TOpenDialog &dialog, const std::function<void(QFileDialog *)> &act, Shown *shown)
{
    bool question = false;
    bool stillOpen = false;
    // Rejecting the box lets Execute() go on, so an unexpected question ends in a failed run and
    // not in a hang.
    QPointer<testing::ModalWatch> box = testing::ModalWatch::onNext<QMessageBox>([&](QMessageBox *b) {
        question = true;
        b->reject();
    });
    testing::ModalWatch::onNext<QFileDialog>([&](QFileDialog *d) {
        if (shown) {
            shown->directory = d->directory().absolutePath();
            // The placeholder keeps a missing field apart from an empty one, which
            // execute_prefillsLastName() expects on first use.
            shown->name = nameField(d) ? nameField(d)->text() : QStringLiteral("<no field>");
            shown->sizeGrip = d->isSizeGripEnabled();
        }
        act(d);
        // A dialog still visible after act has not accepted the input. It has to be closed here,
        // or Execute() would never return.
        if (d->isVisible()) {
            stillOpen = true;
            d->reject();
        }
    });
    const bool confirmed = dialog.Execute();
    // The watch refers to local variables, so it must not outlive this call. If it has already
    // gone, the QPointer is null and the delete does nothing.
    delete box.data();
    // The returned false covers a cancelled dialog, a question and a refused name alike; the
    // warnings tell the last two apart in the log.
    if (question)
        qWarning("a message box came up while the file dialog ran");
    if (stillOpen)
        qWarning("the file dialog did not take the name");
    return confirmed && !question && !stillOpen;
}

void TestFileDialog::execute_confirmsTypedName_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // The open dialog accepts a name whether or not such a file exists, leaving a missing file to
    // whoever opens it.
    QTest::newRow("open: missing file") << false << "missing.rtf" << "missing.rtf";
    QTest::newRow("open: existing file") << false << "existing.rtf" << "existing.rtf";
    QTest::newRow("open: no extension added") << false << "notes" << "notes";
    QTest::newRow("open: absolute path typed") << false << "@/sub/missing" << "sub/missing";
    QTest::newRow("save: no extension gets txt") << true << "notes" << "notes.txt";
    QTest::newRow("save: own extension kept") << true << "notes.rtf" << "notes.rtf";
    // The dot belongs to the folder, so "notes" still counts as having no extension and becomes
    // "my.folder/notes.txt".
    QTest::newRow("save: dotted folder, bare name") << true << "my.folder/notes" << "my.folder/notes.txt";
    // 246 letters and the 4 characters of ".txt" make 250, just under the 255-byte limit that
    // common file systems set for a name.
    QTest::newRow("save: 250-character name") << true << QString(246, u'n') << QString(246, u'n') + ".txt";
    QTest::newRow("save: Cyrillic name") << true << "Заметки" << "Заметки.txt";
    QTest::newRow("open: 250-character name") << false << QString(250, u'n') << QString(250, u'n');
}

void TestFileDialog::execute_confirmsTypedName()
{
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("my.folder")));
    QFile existing(path("existing.rtf"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Rows use "@" for the test folder because they are made before init() creates it.
    typed.replace(u'@', m_dir->path());

    TOpenDialog open(m_owner.get());
    TSaveDialog saveDialog(m_owner.get());
    saveDialog.DefaultExt = QStringLiteral("txt");
    // Both dialogs are built for each row, but only the one chosen here is run, through the
    // interface they share.
    TOpenDialog &dialog = save ? saveDialog : open;
    dialog.InitialDir = m_dir->path();
    QVERIFY(run(dialog, [&](QFileDialog *d) { typeAndConfirm(d, typed); }));
    QCOMPARE(dialog.FileName, path(expected));
}

void TestFileDialog::execute_cancelKeepsFileName_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("before");
    QTest::newRow("open, first use") << false << QString();
    QTest::newRow("open, after a name") << false << "last.rtf";
    QTest::newRow("save, after a name") << true << "last.rtf";
}

void TestFileDialog::execute_cancelKeepsFileName()
{
    QFETCH(bool, save);
    QFETCH(QString, before);
    // An empty name stays empty to stand for first use; path() would turn it into the folder's own
    // path.
    if (!before.isEmpty())
        before = path(before);
    TOpenDialog open(m_owner.get());
    TSaveDialog saveDialog(m_owner.get());
    TOpenDialog &dialog = save ? saveDialog : open;
    dialog.FileName = before;
    QVERIFY(!run(dialog, [&](QFileDialog *d) {
        // The field gets another name before Cancel, so a dialog that copied the field back
        // regardless of the button would be caught.
        nameField(d)->setText(QStringLiteral("other.rtf"));
        clickButton(d, QDialogButtonBox::Cancel);
    }));
    QCOMPARE(dialog.FileName, before);
}

void TestFileDialog::execute_prefillsLastName_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TestFileDialog::execute_prefillsLastName()
{
    QFETCH(bool, save);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
    TOpenDialog open(m_owner.get());
    TSaveDialog saveDialog(m_owner.get());
    TOpenDialog &dialog = save ? saveDialog : open;
    dialog.InitialDir = m_dir->path();

    Shown first;
    // The same dialog object runs twice. This run leaves FileName in "sub" while InitialDir still
    // names the parent folder, so the second run shows which of the two wins.
    QVERIFY(run(dialog, [&](QFileDialog *d) { typeAndConfirm(d, QStringLiteral("sub/chosen.rtf")); }, &first));
    QCOMPARE(first.name, QString());
    QVERIFY(first.sizeGrip);

    Shown second;
    // Only the button is clicked this time: the name that comes back can only be the one the
    // dialog filled in itself.
    QVERIFY(run(dialog, [&](QFileDialog *d) {
        clickButton(d, save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    }, &second));
    QCOMPARE(second.directory, path("sub"));
    QCOMPARE(second.name, QStringLiteral("chosen.rtf"));
    QCOMPARE(dialog.FileName, path("sub/chosen.rtf"));
}

void TestFileDialog::save_existingFileAsksNoQuestion()
{
    QFile existing(path("existing.rtf"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QCOMPARE(existing.write("old"), qint64(3));
    existing.close();
    TSaveDialog dialog(m_owner.get());
    dialog.DefaultExt = QStringLiteral("txt");
    dialog.FileName = path("existing.rtf");
    // The prefilled name is confirmed as it is. Had a message box asked about overwriting, run()
    // would have returned false.
    QVERIFY(run(dialog, [&](QFileDialog *d) { clickButton(d, QDialogButtonBox::Save); }));
    QCOMPARE(dialog.FileName, path("existing.rtf"));
}

void TestFileDialog::listingReadsNoFile_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

#ifdef Q_OS_UNIX
namespace {

// Notes whether anyone holds the pipe at path open for reading, and lets them go: a writer's
// non-blocking open succeeds only while the pipe has a reader, and its coming and going ends
// a reader's wait with end of file. Nothing in the test reads the pipe, so a reader is the
// dialog reading a file it lists; without this the dialog would freeze on it for good.
class PipeReaderWatch
{
public:
    explicit PipeReaderWatch(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_readers = true;
                    ::close(fd);
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(10));
            }
        });
    }
    ~PipeReaderWatch() { stop(); }

    /// Stops watching; true when a reader was seen at any time.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_readers;
    }

private:
    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_readers = false;
    std::thread m_thread;
};

} // namespace
#endif

// A pipe with no writer blocks whoever opens it for reading, so a listing that read the files it
// lists would never get past it. The dialog lists the folder, describing each entry by its name
// alone, and closes.
void TestFileDialog::listingReadsNoFile()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes are a Unix thing");
#else
    QFETCH(bool, save);
    const QString pipe = path(QStringLiteral("pipe"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // RTF by its content but not by its name, and the other way round.
    QVERIFY(testing::writeBytes(path(QStringLiteral("letter")), "{\\rtf1\\ansi Hello}"));
    QVERIFY(testing::writeBytes(path(QStringLiteral("named.rtf")), "Hello"));
    const QStringList names = {QStringLiteral("pipe"), QStringLiteral("letter"), QStringLiteral("named.rtf")};

    PipeReaderWatch readers(pipe);
    std::unique_ptr<TOpenDialog> dialog(save ? new TSaveDialog(m_owner.get()) : new TOpenDialog(m_owner.get()));
    dialog->InitialDir = m_dir->path();
    QMap<QString, QString> types;
    bool hasModel = false;
    bool described = false;
    testing::ModalWatch::onNext<QFileDialog>([&](QFileDialog *d) {
        auto *model = d->findChild<QFileSystemModel *>();
        hasModel = model;
        if (model) {
            // Like Qt's own dialogs, this one does not show a pipe; with system entries shown,
            // the pipe's row tells what the listing made of it. Rows come from the folder's
            // listing alone: the model's look-up by path describes an entry not listed yet on the
            // spot, in place of the listing, and shows it however the dialog filters.
            d->setFilter(d->filter() | QDir::System);
            described = QTest::qWaitFor([&] {
                const QModelIndex folder = model->index(model->rootPath());
                types.clear();
                for (int row = 0; row < model->rowCount(folder); ++row) {
                    const QModelIndex entry = model->index(row, 0, folder);
                    types[model->fileName(entry)] = model->type(entry);
                }
                return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
                    return !types.value(name).isEmpty();
                });
            }, 10000);
        }
        d->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY2(!readers.stop(), "the dialog opened the pipe it listed to read it");
    QVERIFY2(hasModel, "the file dialog has no file system model");
    QStringList untyped;
    for (const QString &name : names)
        if (types.value(name).isEmpty())
            untyped << name;
    QVERIFY2(described, qPrintable(QStringLiteral("listed with no type within 10 s: %1").arg(untyped.join(u' '))));
    const QMimeDatabase mimes;
    QCOMPARE(types[QStringLiteral("named.rtf")], mimes.mimeTypeForName(QStringLiteral("text/rtf")).comment());
    QCOMPARE(types[QStringLiteral("letter")], mimes.mimeTypeForName(QStringLiteral("application/octet-stream")).comment());
#endif
}

LISTRON_TEST_WIDGETS_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
