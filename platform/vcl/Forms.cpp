/*
 * Runs the program's windows: TApplication makes the forms, keeps a main form and runs Qt's event
 * loop, while each form handles its own placing, sizing and closing. Direct calls and the
 * desktop's close request meet in Close, which asks OnClose and then carries the action out,
 * leaves it to a running ShowModal, or terminates the application for the main form. Terminate
 * sets a flag besides stopping the loops, because a loop that has not started yet cannot be
 * stopped.
 */
#include "Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QTranslator>

#include <ranges>

TApplication* Application = nullptr;

TForm::TForm(QWidget* owner) : TControl(owner, Qt::Window) {}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    // Qt hides a showing window when its flags change, so the style belongs before Show.
    setWindowFlag(Qt::FramelessWindowHint, style == bsNone);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    if (width != this->width() || height != this->height()) {
        // OnCanResize gets both sizes by reference: if 800 by 600 is asked for and the handler
        // raises the width to 900, the form becomes 900 by 600.
        if (CanResize(width, height))
            ApplySize(width, height);
    }
    move(left, top);
}

void TForm::ApplySize(int width, int height) {
    setFixedSize(qMax(0, width), qMax(0, height));
}

bool TForm::CanResize(int& width, int& height) {
    bool resize = true;
    if (OnCanResize)
        OnCanResize(this, width, height, resize);
    return resize;
}

void TForm::Close() {
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return;
    // Tested before the main form, so closing a modal form only records the action and stops its
    // loop; ShowModal carries it out once the loop has returned.
    if (modalLoop_ != nullptr) {
        modalCloseAction_ = action;
        modalClosed_ = true;
        modalLoop_->quit();
        return;
    }
    // For the main form every action but caNone ends the application, caMinimize included.
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    CarryOut(action);
}

void TForm::CarryOut(TCloseAction action) {
    switch (action) {
    case caHide:
        hide();
        break;
    case caFree:
        hide();
        // Deferred because Close may have been called from a handler of this very form, which
        // still has to return.
        deleteLater();
        break;
    case caMinimize:
        showMinimized();
        break;
    case caNone:
        break;
    }
}

int TForm::ShowModal() {
    QEventLoop loop;
    modalLoop_ = &loop;
    modalClosed_ = false;
    modalCloseAction_ = caHide;
    // Qt takes up a change of modality only when a window is shown, so this precedes Show, and the
    // reset below follows the hiding.
    setWindowModality(Qt::ApplicationModal);
    Show();
    // OnShow may already have closed the form, and a terminated application runs
    // no further loop.
    if (!modalClosed_ && !(Application != nullptr && Application->Terminated()))
        loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so the pointer must not outlast it; Close also takes a
    // set pointer to mean a modal run.
    modalLoop_ = nullptr;
    // caMinimize ends in hiding here, and so does a run stopped by Terminate, since the recorded
    // action is then still caHide.
    CarryOut(modalCloseAction_ == caFree ? caFree : caHide);
    setWindowModality(Qt::NonModal);
    return mrCancel;
}

void TForm::setVisible(bool visible) {
    if (visible && !placed_)
        PlaceOnFirstShow();
    TControl::setVisible(visible);
}

void TForm::PlaceOnFirstShow() {
    placed_ = true;
    QRect area;
    if (position_ == poMainFormCenter && Application != nullptr &&
        Application->MainForm() != nullptr && Application->MainForm() != this)
        area = Application->MainForm()->geometry();
    else if (position_ != poDesigned && QGuiApplication::primaryScreen() != nullptr)
        area = QGuiApplication::primaryScreen()->availableGeometry();
    // With poDesigned the area stays invalid and the form is not moved. Otherwise a form of 400 by
    // 300 in an area of 1000 by 700 at (0, 0) goes to (499 - 200, 349 - 150) = (299, 199).
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::WndProc(TMessage&) {}

bool TForm::event(QEvent* event) {
    if (event->type() == TMessageEvent::EventType()) {
        TMessage message = static_cast<TMessageEvent*>(event)->Message();
        WndProc(message);
        return true;
    }
    return TControl::event(event);
}

void TForm::showEvent(QShowEvent* event) {
    TControl::showEvent(event);
    // Spontaneous shows come from the window system, as when a minimised window is restored, and
    // do not raise OnShow.
    if (!event->spontaneous() && OnShow)
        OnShow(this);
}

void TForm::closeEvent(QCloseEvent* event) {
    // The form decides itself whether and how it closes.
    event->ignore();
    Close();
}

void TForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(Color()));
}

void InstallQtTranslation(QObject* owner) {
    auto* translator = new QTranslator(owner);
    if (translator->load(QStringLiteral(":/qt/qtbase_zh_CN.qm")))
        QCoreApplication::installTranslator(translator);
}

void UseCarriedTextFace() {
    const QDir fonts(QStringLiteral(":/fonts"));
    const QStringList files = fonts.entryList(QDir::Files);
    if (files.isEmpty())
        return;
    const int id = QFontDatabase::addApplicationFont(fonts.filePath(files.first()));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // Also the way out for a font that failed to load: its id is -1, which has no families.
    if (families.isEmpty())
        return;
    SetTextFace(families.first());
    // What Qt draws for the windows (message boxes, the folder dialog, a line edit's first
    // layout) uses the face as well, at the desktop's size; a second family would make Qt
    // search the host's fonts for stand-ins at once, not only for a character the face lacks.
    QFont font = QApplication::font();
    font.setFamilies({families.first()});
    QApplication::setFont(font);
}

TApplication::TApplication() {
    Application = this;
}

TApplication::~TApplication() {
    // Forms go in reverse order of creation. A form already deleted, for instance through caFree,
    // has left a null QPointer, and deleting null does nothing.
    for (QPointer<TForm>& form : std::views::reverse(forms_))
        delete form.data();
    if (Application == this) {
        Application = nullptr;
        SetTextFace(QString());
    }
}

void TApplication::Initialize() {
    // The application, not the last window, decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslation(this);
    UseCarriedTextFace();
}

void TApplication::Adopt(TForm* form) {
    forms_.emplace_back(form);
    if (form->OnCreate)
        form->OnCreate(form);
    // Tested after OnCreate, so a form created inside the first form's OnCreate becomes the main
    // form instead.
    if (mainForm_ == nullptr)
        mainForm_ = form;
}

int TApplication::Run() {
    if (mainForm_ == nullptr || terminated_)
        return exitCode_;
    if (showMainForm_)
        mainForm_->Show();
    // OnShow may have called Terminate already; an exit requested before exec has no effect, so
    // the loop must not start.
    if (!terminated_)
        QApplication::exec();
    return exitCode_;
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(exitCode_);
}
