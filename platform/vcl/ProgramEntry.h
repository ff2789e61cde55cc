#pragma once

#include "Elevation.h"
#include "Forms.h"
#include "MessageBox.h"
#include "RuntimeFolder.h"

#include <QApplication>

#include <optional>

// The entry both programs share: root is asked for where it is needed, Qt starts with a
// runtime folder of the run's own, the main form is made and the message loop runs.
template <class TMainForm> int RunMainForm(int argc, char* argv[], TMainForm*& mainForm) {
    if (const std::optional<int> status = EnsureAdministrator(argc, argv, TellBeforeTheWindow))
        return *status;
    // A window run needs a display; without one Qt would abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !DisplayNamed()) {
        TellOnStandardError(QStringLiteral("找不到显示器：请在桌面会话中运行，或者用 /VERYSILENT "
                                           "不显示窗口地运行。(DISPLAY and WAYLAND_DISPLAY are "
                                           "not set)"));
        return 1;
    }
    TRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    runtimeFolder.Release();
    TApplication vclApplication;
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(mainForm);
    return Application->Run();
}
