// Self-removal: after a finished uninstall the working copy is the product's last file.
// It cannot delete itself while it runs, so a small script does it once the window has
// closed, then deletes the script; the private folder stays, empty.

#include "MainFrm.h"

#include "Error.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "Process.h"

#include <QCoreApplication>

QByteArray SelfRemovalScript(const QString& executable) {
    // A line break in the path would start a line of its own: no script is written for
    // such a path. Every other character stays inside the quotes, which the interpreter
    // takes from the first to the last on the line.
    for (const char16_t c : {u'\r', u'\n', u'\0'}) {
        if (executable.contains(QChar(c)))
            return {};
    }
    const QByteArray path = executable.toUtf8();
    return ":try\r\n"
           "del \"" +
           path +
           "\"\r\n"
           "if exist \"" +
           path +
           "\" goto try\r\n"
           "del %0\r\n";
}

void TfrmMain::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
    // Once confirmed, the uninstall runs to its end: a close waits for the finish page.
    if (imgStep2->Visible()) {
        Action = caNone;
        return;
    }
    if (!FRemoveSelf)
        return;
    Application->SetExitCode(FinishStatus());
    if (!StartSelfRemoval())
        Action = caNone;
}

bool TfrmMain::StartSelfRemoval() {
    const QString executable = QCoreApplication::applicationFilePath();
    const QString script = ExtractFilePath(executable) + QStringLiteral("_deleteme.bat");
    const QByteArray text = SelfRemovalScript(executable);
    if (text.isEmpty())
        return true;
    if (const TResult<> written = WriteFileAtomically(script, text, 0600); !written) {
        MessageBoxW(this,
                    TError::FromErrno(QStringLiteral("无法写入文件 %1").arg(script), QString(),
                                      written.Error())
                        .Text(),
                    Application->Title(), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // A script that cannot be started leaves the copy behind, and nothing worse.
    CreateProcessW(script, IDLE_PRIORITY_CLASS);
    return true;
}
