// A reinstall killed while it replaces the installed uninstaller or its manifest copy: the
// uninstaller in the install folder (what the menu's entry starts) still removes the product,
// wherever the kill fell.

#include "CrashScenarios.h"
#include "Programs.h"
#include "SetupRun.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kKillat = QStringLiteral(QM_KILLAT);
constexpr int kMostPoints = 8;

// The numbers of the counted calls of a traced run that name one of the files.
QList<long> CallsNaming(const QString& trace, const QStringList& names) {
    QList<long> calls;
    static const QRegularExpression line(QStringLiteral("^call (\\d+) (.*)$"));
    for (const QString& text : trace.split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        for (const QString& name : names) {
            if (match.captured(2).contains('/' + name) || match.captured(2).contains(' ' + name))
                calls.append(match.captured(1).toLong());
        }
    }
    return calls;
}

// Kill points from the first call on the files to the last, both included.
QList<long> PointsBetween(long first, long last) {
    QList<long> points;
    for (int k = 0; k < kMostPoints; ++k) {
        const long point = first + (last - first) * k / (kMostPoints - 1);
        if (points.isEmpty() || points.last() != point)
            points.append(point);
    }
    return points;
}

TEST(KilledReplacementTest, TheInstalledUninstallerRemovesTheProductAtEveryKillPoint) {
    QList<long> points;
    {
        SetupSandbox measured;
        const Prepared prepared = Prepare(Scenario::Reinstall, measured);
        const ProgramRun traced =
            RunProgram(kKillat, QStringList{"--count", "--trace", "--"} + prepared.killedRun,
                       RunEnvironment(measured));
        ASSERT_EQ(traced.Status(), 0) << traced.standardError.toStdString();
        const QList<long> calls =
            CallsNaming(traced.standardError, {"Setup.dat", "Uninstaller.exe"});
        ASSERT_FALSE(calls.isEmpty()) << "no call on the files";
        points = PointsBetween(calls.first(), calls.last());
    }
    for (const long point : points) {
        SCOPED_TRACE(QStringLiteral("killed at call %1").arg(point).toStdString());
        SetupSandbox sandbox;
        const Prepared prepared = Prepare(Scenario::Reinstall, sandbox);
        const ProgramRun killed = RunProgram(
            kKillat, QStringList{"--at", QString::number(point), "--"} + prepared.killedRun,
            RunEnvironment(sandbox));
        ASSERT_EQ(killed.Status(), 0) << killed.standardError.toStdString();

        const ProgramRun uninstall = RunProgram(sandbox.InstallFolder() + "Uninstaller.exe",
                                                {"/VERYSILENT"}, RunEnvironment(sandbox));
        EXPECT_EQ(uninstall.Status(), 0) << uninstall.standardError.toStdString();
        // The user's own file stays in the folder; the product and its record are gone.
        EXPECT_FALSE(QFileInfo::exists(sandbox.InstallFolder() + "Setup.dat"));
        EXPECT_FALSE(QFileInfo::exists(sandbox.InstallFolder() + "velmora.exe"));
        EXPECT_TRUE(InstallRecord(sandbox).isEmpty());
        EXPECT_TRUE(EntriesOf(sandbox.Root("var/lib/qm/undo")).isEmpty());
    }
}

} // namespace
