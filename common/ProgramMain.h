#pragma once

#include "MessageBox.h"
#include "ProgramEntry.h"
#include "RunLog.h"
#include "Switches.h"

// The arguments whose bytes are no text in the system's encoding (UTF-8): decoded, each
// names another file than the one given, so a program refuses them where they name one.
inline QStringList& UndecodableArguments() {
    static QStringList arguments;
    return arguments;
}

// The main of both programs: "/?" and "/HELP" show the program's help (its switches from the
// table of switches, then `statuses`) and end with 0, before anything else; "/VERYSILENT" runs on
// Qt's offscreen platform, since a silent run shows nothing and so needs no display; the run's log,
// when one is kept, ends with the status.
template <class TMainForm>
int RunProgramMain(int argc, char* argv[], TMainForm*& mainForm, TProgram program,
                   const QString& statuses) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        if (arguments.last().toLocal8Bit() != argv[i])
            UndecodableArguments().append(arguments.last());
    }
    const TRunSwitches switches = ReadRunSwitches(program, arguments);
    if (switches.Help) {
        const QString name = program == TProgram::Setup ? QStringLiteral("velmora")
                                                        : QStringLiteral("Uninstaller.exe");
        ShowHelpText(HelpText(program, name, statuses), switches.Silent);
        return 0;
    }
    if (switches.Silent)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int status = RunMainForm(argc, argv, mainForm);
    LogLine(QStringLiteral("Exit status: %1").arg(status));
    return status;
}
