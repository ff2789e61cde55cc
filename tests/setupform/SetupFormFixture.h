#pragma once

// The setup window driven in this process on the offscreen platform: a fixture that makes
// the window in a sandbox, answers its message boxes and folder dialogs, records the
// install worker's messages and can hold the worker before a file is copied.

#include "MainFrm.h"

#include "FileSystem.h"
#include "FolderDialog.h"
#include "MessageBox.h"
#include "MessageFrm.h"
#include "Polling.h"
#include "QmVclImageButton.h"
#include "SetupSandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

inline const QString kBuild = QStringLiteral(QM_BIN_DIR "/..");

// Records the install worker's messages, and what the window shows after each.
class MessageRecorder : public QObject {
  public:
    struct Entry {
        unsigned msg;
        WPARAM wParam;
        LPARAM lParam;
        QString percent;
    };
    QList<Entry> entries;
    // Runs when the worker's final message arrives, before the window handles it.
    std::function<void()> beforeFinal;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != TMessageEvent::EventType() || handling_)
            return false;
        const TMessage message = static_cast<TMessageEvent*>(event)->Message();
        if (message.Msg == WM_INSTALLPROGRESS && message.WParam == 1 && beforeFinal)
            beforeFinal();
        handling_ = true;
        static_cast<QObject*>(watched)->event(event);
        handling_ = false;
        if (frmMain)
            entries.append(
                {message.Msg, message.WParam, message.LParam, frmMain->lblPercent->Caption()});
        return true;
    }

  private:
    bool handling_ = false;
};

class SetupFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.IsValid());
        sandbox_.Enter();
        SetMessageBoxHook(
            [this](QWidget*, const QString& text, const QString& caption, unsigned flags) {
                boxes_.append({caption, text});
                return (flags & MB_YESNO) != 0 ? yesNoAnswer_ : IDOK;
            });
        SetBrowseForFolderHook([this](QWidget*, const QString& title, const QString& selection) {
            browsed_.append({title, selection});
            return browseAnswer_;
        });
        // A fresh application object per test: a closed window terminates it for good. Its
        // end also stops every later event loop until the application's own loop has run.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        application_ = std::make_unique<TApplication>();
        application_->Initialize();
        Application->CreateForm(frmMain);
        form_ = frmMain;
        form_->installEventFilter(&recorder_);
    }

    void TearDown() override {
        SetMessageBoxHook(nullptr);
        SetBrowseForFolderHook(nullptr);
        ReleaseCopies();
        delete form_;
        frmMain = nullptr;
        application_.reset();
    }

    QString InstallFolder() const { return sandbox_.InstallFolder(); }

    // Shows the window, runs the default install and waits for the worker's end.
    void InstallAndWait(TObject* sender = nullptr) {
        form_->Show();
        if (!started_)
            form_->btnInstallClick(sender ? sender : static_cast<TObject*>(form_->btnInstall));
        started_ = true;
        ASSERT_TRUE(WaitHandlingEvents([this] { return WorkerEnded(); }, 60000))
            << "the worker never reported its end";
    }

    bool WorkerEnded() const {
        for (const MessageRecorder::Entry& entry : recorder_.entries) {
            if (entry.msg == WM_INSTALLPROGRESS && entry.wParam == 1)
                return true;
        }
        return false;
    }

    // Every copy of the worker waits until ReleaseCopies; the number of copies begun so far
    // is in copiesBegun_.
    void HoldCopies() {
        copiesHeld_ = true;
        form_->Facilities().PlaceFile = [this](TFileMover& mover, const QString& item,
                                               bool keepSource) {
            ++copiesBegun_;
            while (copiesHeld_)
                QThread::msleep(5);
            return mover.Move(item, keepSource);
        };
    }
    void ReleaseCopies() { copiesHeld_ = false; }

    // Runs the event loop until the condition holds; false after 30 s.
    static bool WaitFor(const std::function<bool()>& condition) {
        return WaitHandlingEvents(condition, 30000);
    }

    // The exit question shown at the moment, if any.
    static TfrmMessage* ShownQuestion() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* question = dynamic_cast<TfrmMessage*>(window);
                question != nullptr && question->isVisible())
                return question;
        }
        return nullptr;
    }

    // Answers every exit question that opens from now on: `whileOpen` runs first, inside
    // the question's modal run, then `answer` gets the question.
    void AnswerExitQuestions(std::function<void(TfrmMessage*)> answer,
                             std::function<void()> whileOpen = {}) {
        answer_ = std::move(answer);
        whileOpen_ = std::move(whileOpen);
        QObject::connect(&questionWatch_, &QTimer::timeout, [this] {
            TfrmMessage* question = ShownQuestion();
            if (question == nullptr || answering_)
                return;
            answering_ = true;
            ++questionsAsked_;
            if (whileOpen_)
                whileOpen_();
            answer_(question);
            answering_ = false;
        });
        questionWatch_.start(10);
    }

    std::unique_ptr<TApplication> application_;
    SetupSandbox sandbox_;
    TfrmMain* form_ = nullptr;
    MessageRecorder recorder_;
    QList<QPair<QString, QString>> boxes_;
    int yesNoAnswer_ = IDYES;
    QList<QPair<QString, QString>> browsed_; // title, proposed folder
    std::optional<QString> browseAnswer_;
    std::atomic<bool> copiesHeld_{false};
    std::atomic<int> copiesBegun_{0};
    QTimer questionWatch_;
    std::function<void(TfrmMessage*)> answer_;
    std::function<void()> whileOpen_;
    bool answering_ = false;
    int questionsAsked_ = 0;
    bool started_ = false;
};
