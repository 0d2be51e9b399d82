#pragma once

// The form base: a main window built from a Qt Designer description, with the geometry, colour,
// font, closing and modal showing the program's windows rely on.

#include "platform/tcolor.h"
#include "platform/tfont.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>

class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

/// Where a window whose outer frame is frame shows on a screen whose available area (the screen
/// less its panels) is available, both in the same logical pixels: frame itself when all of it
/// lies there; otherwise frame moved, its size unchanged, by the least distance that brings all
/// of it in. A frame wider or taller than the area goes to the area's left or top edge, so that
/// its title bar and its left end stay reachable.
QRect placeOnScreen(const QRect &frame, const QRect &available);

/// A window. Its description (a .ui file) places its components and names the handler of each
/// action and button in a dynamic property "OnClick"; the handler is a slot of the form taking
/// the sender, `void N3Click(QObject *Sender)`. Left, Top, Width and Height are the outer frame's
/// screen geometry, window-manager frame included; a window shown where its frame would not fit
/// on its screen is moved there first (placeOnScreen). Until changed, Color is clBtnFace and the
/// font "MS Sans Serif", height -11, as for every window of the program.
class TForm : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    int Left() const { return Bounds().left(); }
    int Top() const { return Bounds().top(); }
    int Width() const { return Bounds().width(); }
    int Height() const { return Bounds().height(); }
    void setLeft(int left);
    void setTop(int top);
    void setWidth(int width);
    void setHeight(int height);
    /// The outer frame's geometry: as shown when visible, as it will be shown when hidden.
    QRect Bounds() const;
    void setBounds(const QRect &outer);

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }

    /// The client area's background, also behind the labels, which paint none of their own.
    TColor Color() const { return m_color; }
    void setColor(TColor color);

    /// The font of the client area's components.
    const TFont &Font() const { return m_font; }
    void setFont(const TFont &font);

    /// Shows the form application-modal and runs a nested loop until ModalResult is non-zero
    /// (closing the form sets mrCancel), then hides it, gives the activation back to the window
    /// that had it and returns the result. Throws EInvalidOperation when the form is visible.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    /// A non-zero result ends a modal showing.
    void setModalResult(int result);
    bool isShownModal() const { return m_modalLoop != nullptr; }

    /// Closes the form: ends a modal showing with mrCancel, otherwise hides the form; closing
    /// the application's main form terminates the application.
    void Close() { close(); }

    /// Binds every component's "OnClick" name to the slot of that name: QAction::triggered and
    /// QAbstractButton::clicked, each call going through guarded(). Throws std::logic_error
    /// naming the component and the handler when a name does not resolve, or when the component
    /// has no click event.
    void bindHandlers();

protected:
    /// Builds the form from its description (a uic class), then binds its handlers and
    /// applies its geometry, colour and font.
    template <typename Ui>
    void createFrom(Ui &ui)
    {
        ui.setupUi(this);
        descriptionLoaded();
    }

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void descriptionLoaded();
    /// Takes the central widget as the client area to paint and give the font to.
    bool attachClient();
    void applyBounds();
    QMargins frameMargins() const;

    QRect m_bounds;
    QMargins m_appliedMargins;
    bool m_fitFramePending = false;
    TColor m_color = clBtnFace;
    TFont m_font;
    int m_modalResult = mrNone;
    QEventLoop *m_modalLoop = nullptr;
    QPointer<QWidget> m_client;
};
