/*
 * Runs Qt's colour dialog on custom colours of its own: Execute saves Qt's static table, fills it
 * from CustomColors, and puts the saved colours back after the dialog closes, confirmed or not.
 */
#include "platform/tcolordialog.h"

#include <QColorDialog>

namespace {

// QColorDialog keeps its custom colours in one static table for the whole application; this
// dialog keeps its own and lends them to Qt only while it runs.
std::array<QRgb, 16> takeQtCustomColors()
{
    std::array<QRgb, 16> colors{};
    // Both bounds apply: array slots past customCount() stay zero, and Qt slots past 16 are left
    // alone.
    for (int i = 0; i < QColorDialog::customCount() && i < int(colors.size()); ++i)
        colors[i] = QColorDialog::customColor(i).rgba();
    return colors;
}

void putQtCustomColors(const std::array<QRgb, 16> &colors)
{
    for (int i = 0; i < QColorDialog::customCount() && i < int(colors.size()); ++i)
        QColorDialog::setCustomColor(i, QColor::fromRgba(colors[i]));
}

} // namespace

TColorDialog::TColorDialog(QWidget *owner) : QObject(owner), m_owner(owner)
{
    CustomColors.fill(clWhite);
}

bool TColorDialog::Execute()
{
    const std::array<QRgb, 16> qtColors = takeQtCustomColors();
    std::array<QRgb, 16> ours{};
    for (std::size_t i = 0; i < ours.size(); ++i)
        ours[i] = toQColor(CustomColors[i]).rgba();
    putQtCustomColors(ours);

    QColorDialog dialog(m_owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setCurrentColor(toQColor(Color));
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        Color = fromQColor(dialog.selectedColor());
        // Must be read before the table is restored below; a system colour in CustomColors comes
        // back as the explicit colour it resolved to.
        const std::array<QRgb, 16> left = takeQtCustomColors();
        for (std::size_t i = 0; i < left.size(); ++i)
            CustomColors[i] = fromQColor(QColor::fromRgba(left[i]));
    }
    putQtCustomColors(qtColors);
    return confirmed;
}
