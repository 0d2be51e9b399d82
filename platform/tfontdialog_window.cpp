/*
 * Shows a font in a set of controls and reads it back from them, keeping what the user left alone.
 * The constructor fills the controls before it connects their signals, so filling them does not
 * run the handlers. Later changes end in refresh(), which asks selectedFont() for the current font
 * and updates the sample and the OK button. selectedFont() starts from m_initial and lays the
 * edits over it; m_colorChosen and m_scriptChosen tell a value to be stored from one that is
 * merely displayed. m_typing stops a list from writing into the edit field that drives it.
 */
#include "platform/tfontdialog_window.h"

#include "platform/messagedlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

struct NamedColor
{
    // Red is in the low byte and blue in the high one: 0x0000FF is red, 0xFF0000 is blue.
    TColor color;
    const char *name;
};

// The sixteen colours of the desktop's font dialog, in its order.
constexpr NamedColor StandardColors[] = {
    {0x000000, "Черный"},     {0x000080, "Бордовый"},   {0x008000, "Зеленый"},
    {0x008080, "Оливковый"},  {0x800000, "Темно-синий"}, {0x800080, "Фиолетовый"},
    {0x808000, "Сине-зеленый"}, {0x808080, "Серый"},    {0xC0C0C0, "Серебристый"},
    {0x0000FF, "Красный"},    {0x00FF00, "Салатовый"},  {0x00FFFF, "Желтый"},
    {0xFF0000, "Синий"},      {0xFF00FF, "Фуксия"},     {0xFFFF00, "Голубой"},
    {0xFFFFFF, "Белый"},
};

struct Script
{
    int charset;
    // Several charsets may share a writing system: a face that covers Latin is offered rows 0,
    // 238, 162 and 186.
    QFontDatabase::WritingSystem system;
    const char *name;
    const char *sample;
};

// A face offers a charset when it covers the writing system the charset is for.
constexpr Script Scripts[] = {
    {ANSI_CHARSET, QFontDatabase::Latin, "Западноевропейский", "AaBbYyZz"},
    {238, QFontDatabase::Latin, "Центральноевропейский", "AaBbYyZz"},
    {RUSSIAN_CHARSET, QFontDatabase::Cyrillic, "Кириллица", "АаБбЯя"},
    {161, QFontDatabase::Greek, "Греческий", "ΑαΒβΩω"},
    {162, QFontDatabase::Latin, "Турецкий", "AaBbĞğŞş"},
    {186, QFontDatabase::Latin, "Балтийский", "AaBbĀāŠš"},
    {177, QFontDatabase::Hebrew, "Иврит", "AaBbאבגד"},
    {178, QFontDatabase::Arabic, "Арабский", "AaBbأبجد"},
    {163, QFontDatabase::Vietnamese, "Вьетнамский", "AaBbƠơƯư"},
    {222, QFontDatabase::Thai, "Тайский", "AaBbกขคง"},
    {2, QFontDatabase::Symbol, "Символ", "AaBbYyZz"},
    {128, QFontDatabase::Japanese, "Японский", "Aaあアア亜宇"},
    {129, QFontDatabase::Korean, "Корейский", "AaBb가나다"},
    {134, QFontDatabase::SimplifiedChinese, "Китайский упрощенный", "AaBb中文字体"},
    {136, QFontDatabase::TraditionalChinese, "Китайский традиционный", "AaBb中文字型"},
};

// These are suggestions for the list; the edit field also takes sizes in between, such as 13, and
// then no row is selected.
constexpr int StandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The values are row numbers in the style list, so their order must match the order in which the
// constructor adds the style names.
enum StyleRow { Regular, Italic, Bold, BoldItalic };

// The largest size the desktop's font dialog accepts.
constexpr int MaxSize = 1638;

// Turns a caption into an accessible name by dropping the mnemonic mark and the final colon:
// "&Размер:" becomes "Размер".
QString plainLabel(QString text)
{
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(24, 12);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::gray);
    // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // so the 24 by 12 area is shrunk to 23 by 11 to keep the right and bottom edges inside the
    // pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// Returns the first matching row, ignoring case, or -1. In prefix mode an empty name matches row
// 0, because every string starts with the empty one, so callers must handle empty text themselves.
int findFace(const QListWidget *list, const QString &name, bool prefix)
{
    for (int i = 0; i < list->count(); ++i) {
        const QString item = list->item(i)->text();
        if (prefix ? item.startsWith(name, Qt::CaseInsensitive)
                   : item.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TFontDialogWindow::TFontDialogWindow(const TFont &font, QWidget *parent)
    : QDialog(parent), m_initial(font)
{
    setWindowTitle(QStringLiteral("Шрифт"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    auto *grid = new QGridLayout(this);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(10);

    // Each edit field sits on top of its list, as one control: the list follows the edit's
    // arrow keys and takes no focus of its own.
    auto column = [&](int col, const QString &label, QLineEdit *&edit, QListWidget *&list, int width) {
        auto *box = new QVBoxLayout;
        box->setSpacing(0);
        auto *caption = new QLabel(label, this);
        edit = new QLineEdit(this);
        list = new QListWidget(this);
        caption->setBuddy(edit);
        edit->setAccessibleName(plainLabel(label));
        list->setAccessibleName(plainLabel(label));
        list->setFocusPolicy(Qt::NoFocus);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFixedSize(width, 110);
        edit->setFixedWidth(width);
        edit->installEventFilter(this);
        box->addWidget(caption);
        box->addSpacing(3);
        box->addWidget(edit);
        box->addWidget(list);
        grid->addLayout(box, 0, col, 2, 1, Qt::AlignTop);
    };
    column(0, QStringLiteral("&Шрифт:"), m_faceEdit, m_faceList, 180);
    column(1, QStringLiteral("&Начертание:"), m_styleEdit, m_styleList, 150);
    column(2, QStringLiteral("&Размер:"), m_sizeEdit, m_sizeList, 60);
    m_faceEdit->setObjectName(QStringLiteral("faceEdit"));
    m_styleEdit->setObjectName(QStringLiteral("styleEdit"));
    m_sizeEdit->setObjectName(QStringLiteral("sizeEdit"));
    // The style is read from the list's current row; this field just displays it and has no typed
    // text to interpret.
    m_styleEdit->setReadOnly(true);

    auto *buttons = new QVBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_ok->setDefault(true);
    // Stands in for the caption line and the 3-pixel gap above the edit fields, so that OK starts
    // about level with them.
    buttons->addSpacing(fontMetrics().height() + 3);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 3, 2, 1);
    // accept() is virtual, so this connection reaches the override below, including its check of
    // the face name.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *effects = new QGroupBox(QStringLiteral("Видоизменение"), this);
    auto *effectsBox = new QVBoxLayout(effects);
    m_strikeOut = new QCheckBox(QStringLiteral("&Зачеркнутый"), effects);
    m_underline = new QCheckBox(QStringLiteral("&Подчеркнутый"), effects);
    m_strikeOut->setAccessibleName(plainLabel(m_strikeOut->text()));
    m_underline->setAccessibleName(plainLabel(m_underline->text()));
    auto *colorLabel = new QLabel(QStringLiteral("&Цвет:"), effects);
    m_color = new QComboBox(effects);
    colorLabel->setBuddy(m_color);
    m_color->setAccessibleName(plainLabel(colorLabel->text()));
    effectsBox->addWidget(m_strikeOut);
    effectsBox->addWidget(m_underline);
    effectsBox->addSpacing(4);
    effectsBox->addWidget(colorLabel);
    effectsBox->addWidget(m_color);
    effectsBox->addStretch();
    grid->addWidget(effects, 2, 0);

    auto *sampleGroup = new QGroupBox(QStringLiteral("Образец"), this);
    auto *sampleBox = new QVBoxLayout(sampleGroup);
    m_sample = new QLabel(sampleGroup);
    m_sample->setAccessibleName(sampleGroup->title());
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFixedSize(190, 56);
    // Without this the label would not paint the Window colour that refresh() puts in its palette.
    m_sample->setAutoFillBackground(true);
    sampleBox->addWidget(m_sample, 0, Qt::AlignCenter);

    auto *scriptLabel = new QLabel(QStringLiteral("Н&абор символов:"), this);
    m_script = new QComboBox(this);
    scriptLabel->setBuddy(m_script);
    m_script->setAccessibleName(plainLabel(scriptLabel->text()));
    auto *right = new QVBoxLayout;
    right->addWidget(sampleGroup);
    right->addWidget(scriptLabel);
    right->addWidget(m_script);
    right->addStretch();
    grid->addLayout(right, 2, 1, 1, 2);

    fillFaces();
    m_faceEdit->setText(font.Name);
    // A face that is not installed gives row -1: nothing is selected in the list, while the edit
    // field still shows the name.
    m_faceList->setCurrentRow(findFace(m_faceList, font.Name, false));

    for (const char *name : {"обычный", "курсив", "полужирный", "полужирный курсив"})
        m_styleList->addItem(QString::fromUtf8(name));
    const bool bold = font.hasStyle(TFontStyle::fsBold);
    const bool italic = font.hasStyle(TFontStyle::fsItalic);
    m_styleList->setCurrentRow(bold ? (italic ? BoldItalic : Bold) : (italic ? Italic : Regular));
    m_styleEdit->setText(m_styleList->currentItem()->text());

    for (int size : StandardSizes)
        m_sizeList->addItem(QString::number(size));
    // The validator does not alter text set by code. The default height of -11 gives lround(8.25),
    // so the field opens with 8.
    m_sizeEdit->setValidator(new QIntValidator(1, MaxSize, m_sizeEdit));
    m_sizeEdit->setText(QString::number(font.Size()));
    // setText() does not emit textEdited, so the matching list row is selected by a direct call.
    // That call also runs refresh(), which means the controls refresh() reads must already exist
    // here, even those still empty.
    sizeEdited(m_sizeEdit->text());

    m_strikeOut->setChecked(font.hasStyle(TFontStyle::fsStrikeOut));
    m_underline->setChecked(font.hasStyle(TFontStyle::fsUnderline));

    // The colour is resolved through the palette so that it can be compared with the fixed values
    // in the table. The unresolved value stays in m_initial and is returned unless the user picks
    // a colour.
    const TColor shown = fromQColor(toQColor(font.Color, palette()));
    for (const NamedColor &c : StandardColors)
        m_color->addItem(swatch(toQColor(c.color)), QString::fromUtf8(c.name), c.color);
    int colorRow = m_color->findData(shown);
    if (colorRow < 0) {
        // A colour outside the sixteen gets a row of its own, so the box can display it.
        m_color->addItem(swatch(toQColor(shown)), QStringLiteral("Другой"), shown);
        colorRow = m_color->count() - 1;
    }
    m_color->setCurrentIndex(colorRow);

    fillScripts();

    setTabOrder(m_faceEdit, m_styleEdit);
    setTabOrder(m_styleEdit, m_sizeEdit);
    setTabOrder(m_sizeEdit, m_strikeOut);
    setTabOrder(m_strikeOut, m_underline);
    setTabOrder(m_underline, m_color);
    setTabOrder(m_color, m_script);
    setTabOrder(m_script, m_ok);
    setTabOrder(m_ok, m_cancel);

    // textEdited fires for the user's typing and not for setText(), so the list handlers can fill
    // the edit fields without starting another search.
    connect(m_faceEdit, &QLineEdit::textEdited, this, &TFontDialogWindow::faceEdited);
    connect(m_faceList, &QListWidget::currentRowChanged, this, [this](int row) {
        // While the user types, the row changes because of the text. Copying the row back would
        // complete the name and select it all, and the next key would then replace everything
        // typed so far.
        if (m_typing || row < 0)
            return;
        m_faceEdit->setText(m_faceList->item(row)->text());
        m_faceEdit->selectAll();
        fillScripts();
        refresh();
    });
    connect(m_styleList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_styleEdit->setText(m_styleList->item(row)->text());
        refresh();
    });
    connect(m_sizeEdit, &QLineEdit::textEdited, this, &TFontDialogWindow::sizeEdited);
    connect(m_sizeList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_typing || row < 0)
            return;
        m_sizeEdit->setText(m_sizeList->item(row)->text());
        m_sizeEdit->selectAll();
        refresh();
    });
    connect(m_strikeOut, &QCheckBox::toggled, this, &TFontDialogWindow::refresh);
    connect(m_underline, &QCheckBox::toggled, this, &TFontDialogWindow::refresh);
    // activated reports a pick by the user, even of the row already shown, but not a
    // setCurrentIndex() call. Picking the displayed colour therefore replaces a system colour with
    // its fixed value, and fillScripts() can move the script box without that counting as a pick.
    connect(m_color, &QComboBox::activated, this, [this] {
        m_colorChosen = true;
        refresh();
    });
    connect(m_script, &QComboBox::activated, this, [this] {
        m_scriptChosen = true;
        refresh();
    });

    refresh();
    m_faceEdit->setFocus();
    m_faceEdit->selectAll();
}

void TFontDialogWindow::fillFaces()
{
    // Qt tells apart a family that several foundries provide as "Name [foundry]"; a document
    // names the face alone.
    QStringList faces;
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        // Private families are those the system reserves for its own interface, so they are not
        // offered.
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        // "Courier [abc]" and "Courier [xyz]" both become "Courier", and the test below keeps a
        // single row for them.
        const QString face = family.endsWith(QLatin1Char(']')) ? family.section(QStringLiteral(" ["), 0, 0) : family;
        if (!faces.contains(face))
            faces << face;
    }
    m_faceList->addItems(faces);
}

// Rebuilds the script box for the face now in the edit field and tries to keep the current
// charset. It depends on the face text alone, so it must run after each change of that text.
void TFontDialogWindow::fillScripts()
{
    // Read before clear() below, which would drop the user's choice along with the items.
    const int charset = m_scriptChosen ? m_script->currentData().toInt() : m_initial.Charset;
    QList<QFontDatabase::WritingSystem> systems;
    if (const int row = faceRow(); row >= 0)
        systems = QFontDatabase::writingSystems(m_faceList->item(row)->text());
    m_script->clear();
    for (const Script &s : Scripts) {
        // The list of systems is empty when the face is not installed; all scripts are then
        // offered, as nothing is known about its coverage.
        if (systems.isEmpty() || systems.contains(s.system))
            m_script->addItem(QString::fromUtf8(s.name), s.charset);
    }
    const int row = m_script->findData(charset);
    m_script->setCurrentIndex(row >= 0 ? row : 0);
    // A script the new face lacks gives way to the face's first one; a charset that names no
    // script (the default charset) stays until the user picks one.
    const bool named = std::any_of(std::begin(Scripts), std::end(Scripts),
                                   [charset](const Script &s) { return s.charset == charset; });
    // With charset 204 and a face without Cyrillic, row is -1 and the box falls back to its first
    // script, which selectedFont() must now return. With charset 1, which is not in the table, the
    // first script is displayed but the font keeps 1.
    if (row < 0 && named)
        m_scriptChosen = true;
}

// Selects the first face that starts with the text, as a guide in the list. The font itself needs
// the full name, because faceRow() compares whole names: typing "Ari" may highlight "Arial" but
// does not choose it.
void TFontDialogWindow::faceEdited(const QString &text)
{
    m_typing = true;
    const int row = text.isEmpty() ? -1 : findFace(m_faceList, text, true);
    if (row >= 0) {
        m_faceList->setCurrentRow(row);
        m_faceList->scrollToItem(m_faceList->item(row), QAbstractItemView::PositionAtTop);
    } else {
        m_faceList->setCurrentRow(-1);
    }
    m_typing = false;
    // The list's handler returned early because of m_typing, so the scripts and the sample are
    // brought up to date here.
    fillScripts();
    refresh();
}

void TFontDialogWindow::sizeEdited(const QString &text)
{
    m_typing = true;
    // The match is on the whole text, so "1" on the way to "12" clears the selection instead of
    // jumping to 10.
    const QList<QListWidgetItem *> found = m_sizeList->findItems(text, Qt::MatchExactly);
    if (!found.isEmpty()) {
        m_sizeList->setCurrentItem(found.first());
        m_sizeList->scrollToItem(found.first());
    } else {
        m_sizeList->setCurrentRow(-1);
    }
    m_typing = false;
    refresh();
}

int TFontDialogWindow::faceRow() const
{
    return findFace(m_faceList, m_faceEdit->text().trimmed(), false);
}

int TFontDialogWindow::size() const
{
    // Zero stands for text that is not a usable size, such as an empty field or "0"; callers test
    // for it before using the result.
    return m_sizeEdit->hasAcceptableInput() ? m_sizeEdit->text().toInt() : 0;
}

TFont TFontDialogWindow::selectedFont() const
{
    TFont f = m_initial;
    const int row = faceRow();
    // An installed face contributes the spelling in the list, so "arial" typed by hand comes back
    // as "Arial".
    const QString name = row >= 0 ? m_faceList->item(row)->text() : m_faceEdit->text().trimmed();
    // Typing the original name again, in whatever case, keeps its spelling and its pitch from
    // m_initial. For another face the pitch is looked up, or left at the default when the face is
    // not installed.
    if (name.compare(m_initial.Name, Qt::CaseInsensitive) != 0) {
        f.Name = name;
        if (row < 0)
            f.Pitch = TFontPitch::fpDefault;
        else
            f.Pitch = QFontDatabase::isFixedPitch(name) ? TFontPitch::fpFixed : TFontPitch::fpVariable;
    }
    // Setting an unchanged size could still alter the height through rounding: -10 is shown as 8
    // points, and setSize(8) would make it -11.
    if (size() > 0 && size() != m_initial.Size())
        f.setSize(size());
    const int style = m_styleList->currentRow();
    f.setStyle(TFontStyle::fsBold, style == Bold || style == BoldItalic);
    f.setStyle(TFontStyle::fsItalic, style == Italic || style == BoldItalic);
    f.setStyle(TFontStyle::fsUnderline, m_underline->isChecked());
    f.setStyle(TFontStyle::fsStrikeOut, m_strikeOut->isChecked());
    // Without a choice the box may hold just the resolved form of a system colour, so the original
    // value stays.
    if (m_colorChosen)
        f.Color = m_color->currentData().toInt();
    if (m_scriptChosen)
        f.Charset = m_script->currentData().toInt();
    return f;
}

void TFontDialogWindow::accept()
{
    const QString name = m_faceEdit->text().trimmed();
    // The name the dialog opened with passes even if it is not installed, so a font from another
    // machine can be confirmed unchanged.
    if (faceRow() < 0 && name.compare(m_initial.Name, Qt::CaseInsensitive) != 0) {
        showMessageBox(QMessageBox::Warning, windowTitle(),
                       QStringLiteral("Шрифт с таким именем отсутствует.\nВыберите шрифт из списка шрифтов."), mbOK);
        // Not every platform gives the activation back to the dialog once the box is gone.
        activateWindow();
        m_faceEdit->setFocus();
        m_faceEdit->selectAll();
        return;
    }
    QDialog::accept();
}

// Recomputes the whole preview from the controls and stores nothing in the font, so it can be
// called after any change, and more than once.
void TFontDialogWindow::refresh()
{
    const TFont f = selectedFont();
    // selectedFont() falls back to the initial size when the field is unusable, so the size has to
    // be tested separately here.
    m_ok->setEnabled(!f.Name.isEmpty() && size() > 0);

    // The sample follows the script on display, even where the font keeps a charset that is not in
    // the table. The first script's text serves if the box is empty.
    const int charset = m_script->currentData().toInt();
    QString sample = QString::fromUtf8(Scripts[0].sample);
    for (const Script &s : Scripts) {
        if (s.charset == charset)
            sample = QString::fromUtf8(s.sample);
    }
    m_sample->setText(sample);
    m_sample->setFont(f.toQFont());
    QPalette p = m_sample->palette();
    // The colour comes from the box, whose values are already resolved, while f.Color may still be
    // a system colour.
    p.setColor(QPalette::WindowText, toQColor(m_color->currentData().toInt()));
    p.setColor(QPalette::Window, palette().color(QPalette::Base));
    m_sample->setPalette(p);
}

// Lets the arrow and page keys pressed in an edit field move through its list. The list then
// reports the new row, and its handler updates the edit field.
bool TFontDialogWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QListWidget *list = watched == m_faceEdit ? m_faceList
                              : watched == m_styleEdit ? m_styleList
                              : watched == m_sizeEdit ? m_sizeList : nullptr;
            if (list) {
                // With no current row, the key just selects the first one instead of being passed
                // on.
                if (list->currentRow() < 0 && list->count() > 0)
                    list->setCurrentRow(0);
                else
                    QCoreApplication::sendEvent(list, event);
                // The key has been used up, so the edit field must not see it as well.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
