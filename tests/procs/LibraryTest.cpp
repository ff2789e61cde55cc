/*
 * Checks the loading of shared libraries through LoadLibraryW, GetProcAddress and FreeLibrary, and
 * the answer of IsWindows64. The loading tests use the probe library named by PROCS_PROBE_LIBRARY,
 * either at its own path or as copies in a temporary folder, so that mode and owner can vary
 * without touching the built file. A null module stands for a refusal, expected for files that
 * others own or may write, for bare names and for missing paths.
 */
#include "Library.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy of the probe library of its own (another file, so another library to the loader).
QString CopyOfProbeLibrary(const QTemporaryDir& dir, const QString& name, mode_t mode) {
    const QString copy = dir.filePath(name);
    // An empty result tells the caller that the copy or the mode change failed. chmod sets the
    // mode outright, so the umask cannot take away the write bits a test asks for.
    if (!QFile::copy(QStringLiteral(PROCS_PROBE_LIBRARY), copy) ||
        ::chmod(QFile::encodeName(copy).constData(), mode) != 0)
        return {};
    return copy;
}

TEST(LoadLibrary, RefusesALibraryAnotherUserOwnsOrCanWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ours = CopyOfProbeLibrary(dir, QStringLiteral("ours.so"), 0644);
    const QString writable = CopyOfProbeLibrary(dir, QStringLiteral("writable.so"), 0666);
    const QString groupWritable = CopyOfProbeLibrary(dir, QStringLiteral("group.so"), 0664);
    ASSERT_FALSE(ours.isEmpty() || writable.isEmpty() || groupWritable.isEmpty());

    HMODULE module = LoadLibraryW(ours);
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
    EXPECT_EQ(LoadLibraryW(writable), nullptr);
    EXPECT_EQ(LoadLibraryW(groupWritable), nullptr);
    // Giving a file to another user normally takes root, so this part is left out for others. The
    // mode is 0644 again, which leaves the owner as the only reason to refuse.
    if (::geteuid() == 0) {
        const QString theirs = CopyOfProbeLibrary(dir, QStringLiteral("theirs.so"), 0644);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_EQ(LoadLibraryW(theirs), nullptr);
    }
}

TEST(LoadLibrary, TwoLibrariesLoadedInTurnAreEachThemselves) {
    // Each is loaded through a descriptor; the second must not be taken for the first
    // because its descriptor got the first one's number.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = CopyOfProbeLibrary(dir, QStringLiteral("first.so"), 0644);
    const QString second = CopyOfProbeLibrary(dir, QStringLiteral("second.so"), 0644);
    HMODULE firstModule = LoadLibraryW(first);
    HMODULE secondModule = LoadLibraryW(second);

    ASSERT_NE(firstModule, nullptr);
    ASSERT_NE(secondModule, nullptr);
    EXPECT_NE(firstModule, secondModule);
    // Each copy is mapped on its own, so the same export has two addresses. Equal ones would mean
    // that the second handle led to the first library.
    EXPECT_NE(GetProcAddress(firstModule, "ProbeLibraryAnswer"),
              GetProcAddress(secondModule, "ProbeLibraryAnswer"));
    EXPECT_TRUE(FreeLibrary(secondModule));
    EXPECT_TRUE(FreeLibrary(firstModule));
}

TEST(LoadLibrary, LoadsByPathAndFindsTheExport) {
    HMODULE module = LoadLibraryW(QStringLiteral(PROCS_PROBE_LIBRARY));
    ASSERT_NE(module, nullptr) << "could not load " << PROCS_PROBE_LIBRARY;
    // The cast must match the signature in the probe library: no parameters, an int result.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeLibraryAnswer"));
    ASSERT_NE(answer, nullptr) << "the exported function was not found";
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, RefusesNamesWithoutAFolder) {
    // The loader's search path would find this one: it is already loaded.
    HMODULE module = LoadLibraryW(QStringLiteral("libc.so.6"));
    EXPECT_EQ(module, nullptr) << "a bare name was loaded through the search path";
    // Matters only when the expectation above failed and a module was loaded after all.
    FreeLibrary(module);
    EXPECT_EQ(LoadLibraryW(QStringLiteral("/no/such/library.so")), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(IsWindows64, AgreesWithTheMachine) {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const bool expected = cpu == QLatin1String("x86_64") || cpu == QLatin1String("arm64");
    EXPECT_EQ(IsWindows64(), expected) << "CPU architecture " << cpu.toStdString();
}

} // namespace
