#pragma once

#include "Controls.h"
#include "Messages.h"

#include <QPointer>

#include <vector>

class QEventLoop;

// Windows and the application object that creates them and runs the message loop.

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poDesktopCenter, poMainFormCenter };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCanResizeEvent =
    std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)>;

constexpr int mrNone = 0;
constexpr int mrCancel = 2;

// A top-level window with a fixed client size. Every way of closing it (Close(),
// QWidget::close(), the desktop's close request) runs OnClose; the action it leaves
// decides what happens: caNone keeps the window open, caHide hides it, caFree
// deletes it later, caMinimize minimises it. Closing the application's main form
// ends the application. Messages posted to Handle() arrive at WndProc.
class TForm : public TControl {
    Q_OBJECT
  public:
    explicit TForm(QWidget* owner = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    // The size the form is designed with; it does not consult OnCanResize.
    int ClientWidth() const { return width(); }
    void SetClientWidth(int width) { ApplySize(width, height()); }
    int ClientHeight() const { return height(); }
    void SetClientHeight(int height) { ApplySize(width(), height); }
    // A change of size asks OnCanResize first; a refused size leaves the size as it
    // is and still moves the form.
    void SetBounds(int left, int top, int width, int height) override;

    HWND Handle() { return this; }

    void Show() { setVisible(true); }
    void Hide() { setVisible(false); }
    void Close();
    // Shows the form modally and returns mrCancel when it closes (or when the
    // application terminates); messages posted to any window are still delivered
    // meanwhile. A modal form that closes is hidden, or deleted later with caFree.
    int ShowModal();

    void setVisible(bool visible) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    TCanResizeEvent OnCanResize;

  protected:
    // Receives every message posted to the form.
    virtual void WndProc(TMessage& message);

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void ApplySize(int width, int height);
    bool CanResize(int& width, int& height);
    void PlaceOnFirstShow();
    void CarryOut(TCloseAction action);

    int tag_ = 0;
    TBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    bool placed_ = false;
    QEventLoop* modalLoop_ = nullptr;
    bool modalClosed_ = false;
    TCloseAction modalCloseAction_ = caHide;
};

// Makes the buttons and dialogs that Qt draws speak Chinese, as the windows do; the
// translation lives as long as the owner.
void InstallQtTranslation(QObject* owner);
// Draws every text with the face the programs carry (when they carry one), so that their
// Chinese shows on a machine without a Chinese font.
void UseCarriedTextFace();

// The application object: it creates the forms, owns them, and runs the message loop
// until Terminate() or until the main form closes. The one instance of a program is
// reached through Application; it must be made after the QApplication.
class TApplication : public QObject {
    Q_OBJECT
  public:
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Makes the windows speak Chinese: Qt's own texts translated, and the text face the
    // program carries (every font under ":/fonts/"; the first) drawing the forms' texts.
    void Initialize();

    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    bool ShowMainForm() const { return showMainForm_; }
    void SetShowMainForm(bool show) { showMainForm_ = show; }
    bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
    void SetMainFormOnTaskBar(bool onTaskBar) { mainFormOnTaskBar_ = onTaskBar; }

    // Makes a form, sets the reference, then runs the form's OnCreate; the first form
    // made becomes the main form once its OnCreate has run.
    template <class T> void CreateForm(T*& reference) {
        T* form = new T();
        reference = form;
        Adopt(form);
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form unless ShowMainForm is false and runs the message loop;
    // returns the exit code.
    int Run();
    void ProcessMessages();
    // Ends the message loop and every modal run.
    void Terminate();
    bool Terminated() const { return terminated_; }
    int ExitCode() const { return exitCode_; }
    void SetExitCode(int code) { exitCode_ = code; }

  private:
    void Adopt(TForm* form);

    QString title_;
    bool showMainForm_ = true;
    bool mainFormOnTaskBar_ = false;
    bool terminated_ = false;
    int exitCode_ = 0;
    QPointer<TForm> mainForm_;
    std::vector<QPointer<TForm>> forms_;
};

extern TApplication* Application;
