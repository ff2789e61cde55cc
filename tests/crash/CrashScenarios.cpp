/*
 * Puts a sandbox into the state a scenario starts from and gives back the command line that the
 * tests then kill, count or trace. Prepare describes that run without starting it, but an install
 * that must come before it is run here to its end. The tests start the command with the variables
 * from RunEnvironment.
 */
#include "CrashScenarios.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// The names become part of test names, where gtest takes only letters, digits and underscores.
const char* NameOf(Scenario scenario) {
    switch (scenario) {
    case Scenario::FreshInstall:
        return "FreshInstall";
    case Scenario::Reinstall:
        return "Reinstall";
    case Scenario::Uninstall:
        return "Uninstall";
    }
    return "";
}

void PrintTo(Scenario scenario, std::ostream* out) {
    *out << NameOf(scenario);
}

// The default product, installed silently; the setup program that installed it.
static QString InstallDefaultProduct(SetupSandbox& sandbox) {
    const QString setup = sandbox.PackSetup();
    const SetupSandbox::Result installed = sandbox.Run(setup, {"/VERYSILENT"});
    // A failed install is reported but does not stop the set-up; the path is still returned.
    EXPECT_EQ(installed.status, 0) << installed.errorText.toStdString();
    return setup;
}

Prepared Prepare(Scenario scenario, SetupSandbox& sandbox) {
    // A real system has these before any install.
    QDir().mkpath(sandbox.Root("opt"));
    QDir().mkpath(sandbox.Menu());
    switch (scenario) {
    case Scenario::FreshInstall: {
        const QString setup = sandbox.PackSetup();
        return {setup, {setup, "/VERYSILENT"}, {}};
    }
    case Scenario::Reinstall: {
        InstallDefaultProduct(sandbox);
        WriteFile(sandbox.InstallFolder() + "notes.txt", "the user's own file");
        WriteFile(sandbox.MenuGroup() + "more/notes.desktop", "the user's own entry");
        // The target is resolved from the link's own folder, more/, so it leads to
        // Veilkeep.desktop in the menu group.
        QFile::link("../Veilkeep.desktop", sandbox.MenuGroup() + "more/link.desktop");
        const QString payload = sandbox.PayloadCopy();
        WriteFile(payload + "/quillet.dll", "a newer library");
        WriteFile(payload + "/extra/new.txt", "a new file in a new folder");
        const QString setup = sandbox.PackSetup({{"payload", payload}});
        return {setup, {setup, "/VERYSILENT"}, {}};
    }
    case Scenario::Uninstall: {
        const QString setup = InstallDefaultProduct(sandbox);
        return {setup,
                {sandbox.InstallFolder() + "Uninstaller.exe", "/VERYSILENT"},
                {"Uninstaller.exe"}};
    }
    }
    // Reached only for a value outside the enum; the tests refuse the empty setup path.
    return {};
}

QProcessEnvironment RunEnvironment(const SetupSandbox& sandbox) {
    QProcessEnvironment environment = sandbox.Environment();
    environment.remove("XDG_RUNTIME_DIR");
    return environment;
}
