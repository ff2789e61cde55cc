/*
 * Looks up helper programs by name and runs the registration tool, either leaving the process
 * handle to the caller or waiting and closing it.
 */
#include "HelperPrograms.h"

const THelperProgram* FindHelperProgram(const QString& name) {
    for (const THelperProgram& helper : kHelperPrograms) {
        if (name.compare(QLatin1String(helper.name), Qt::CaseInsensitive) == 0)
            return &helper;
    }
    return nullptr;
}

HPROCESS StartRegistrationTool(const QString& parameters) {
    SHELLEXECUTEINFOW info;
    // Without this flag no process handle comes back, and RunRegistrationTool would have nothing
    // to wait for.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = QStringLiteral("open");
    info.lpFile = QStringLiteral("regsvr32.exe");
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    return ShellExecuteExW(info) ? info.hProcess : HPROCESS();
}

void RunRegistrationTool(const QString& parameters) {
    HPROCESS process = StartRegistrationTool(parameters);
    if (process) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
}
