/*
 * Shapes, hides, raises and drags the windows of forms. A rounded outline is built row by row,
 * with equal neighbouring rows joined into one rectangle, and set as a mask for the size the form
 * has at that moment, so a resized form needs a new call. A drag is handed to the desktop on
 * Wayland; elsewhere a TFormDrag watches the application's mouse events until the left button is
 * up.
 */
#include "WindowRoutines.h"

#include "Forms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace {

struct Span {
    int left = 0;
    int right = 0; // exclusive
    bool operator==(const Span&) const = default;
};

// The pixels of row y whose centres lie inside the rounded rectangle.
Span RowSpan(int y, int width, int height, double cornerRadius) {
    const double centreY = y + 0.5;
    // How far the row's centre lies beyond the corner circle's centre; 0 in the straight middle
    // part. With a corner radius of 0 it stays 0, so the division below is never reached.
    double dy = 0.0;
    if (centreY < cornerRadius)
        dy = cornerRadius - centreY;
    else if (centreY > height - cornerRadius)
        dy = centreY - (height - cornerRadius);
    if (dy <= 0.0)
        return {0, width};
    // Half the circle's width at this height; qMax keeps a rounding error from giving sqrt a
    // negative number.
    const double dx =
        cornerRadius * std::sqrt(qMax(0.0, 1.0 - (dy / cornerRadius) * (dy / cornerRadius)));
    // For corner radius 5, width 21 and row 0, dy is 4.5 and dx about 2.18: left is ceil(2.32) = 3
    // and right is floor(17.68) + 1 = 18, leaving 3 pixels free on both sides.
    const int left = static_cast<int>(std::ceil(cornerRadius - dx - 0.5));
    const int right = static_cast<int>(std::floor(width - cornerRadius + dx - 0.5)) + 1;
    return {qMax(0, left), qMin(width, right)};
}

} // namespace

QRegion RoundRectRegion(int width, int height, int radius) {
    const int outerWidth = width + 1;
    const int outerHeight = height + 1;
    // The parameter is the full width of the corner ellipse, so 10 gives arcs of radius 5. Its
    // limit is the shorter side, so that opposite corners cannot overlap.
    const double cornerRadius = qBound(0, radius, qMin(outerWidth, outerHeight)) / 2.0;
    QRegion region;
    int runStart = 0;
    Span run = RowSpan(0, outerWidth, outerHeight, cornerRadius);
    // Runs one step past the last row, where the empty span closes the final run.
    for (int y = 1; y <= outerHeight; ++y) {
        const Span span =
            y < outerHeight ? RowSpan(y, outerWidth, outerHeight, cornerRadius) : Span{};
        if (y < outerHeight && span == run)
            continue;
        if (run.right > run.left)
            region += QRect(run.left, runStart, run.right - run.left, y - runStart);
        run = span;
        runStart = y;
    }
    return region;
}

void RoundWindowCorners(TForm* form, int radius) {
    if (form != nullptr)
        form->setMask(RoundRectRegion(form->width(), form->height(), radius));
}

void HideApplicationWindow(bool turnOffShowMainForm) {
    if (Application == nullptr)
        return;
    if (turnOffShowMainForm)
        Application->SetShowMainForm(false);
    if (Application->MainFormOnTaskBar() && Application->MainForm() != nullptr)
        Application->MainForm()->hide();
}

bool SetForegroundWindow(TForm* form) {
    if (form == nullptr)
        return false;
    form->raise();
    form->activateWindow();
    // A modal window stays above the window it belongs to, also where no window manager
    // keeps it there.
    QWidget* modal = QApplication::activeModalWidget();
    // Done after the form's own calls, so that the modal window ends up on top and asks for the
    // focus last.
    if (modal != nullptr && modal != form) {
        modal->raise();
        modal->activateWindow();
    }
    return true;
}

namespace {

// Moves the form with the pointer while the left button is held, from the press at
// `pressedAt` on; each place follows from the pointer's position in the event itself.
class TFormDrag : public QObject {
  public:
    TFormDrag(TForm* form, QPoint pressedAt)
        : QObject(form), form_(form), offset_(form->pos() - pressedAt) {
        // Filtering on the application keeps the drag going over other widgets. The form is the
        // parent, so closing by deletion ends the drag too.
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release event no longer lists the button let go, so this ends the drag, also at a
        // later move if the release was missed. Deletion waits, as the filter is still running.
        if ((mouse->buttons() & Qt::LeftButton) == 0)
            deleteLater();
        else if (type == QEvent::MouseMove)
            form_->move(offset_ + mouse->globalPosition().toPoint());
        return false;
    }

  private:
    TForm* form_;
    QPoint offset_;
};

} // namespace

bool StartWindowDrag(TForm* form) {
    if (form == nullptr || form->windowHandle() == nullptr)
        return false;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return form->windowHandle()->startSystemMove();
    new TFormDrag(form, TControl::LastLeftPress());
    return true;
}
