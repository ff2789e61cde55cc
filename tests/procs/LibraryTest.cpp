#include "Library.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

TEST(LoadLibrary, LoadsByPathAndFindsTheExport) {
    HMODULE module = LoadLibraryW(QStringLiteral(PROCS_PROBE_LIBRARY));
    ASSERT_NE(module, nullptr) << "could not load " << PROCS_PROBE_LIBRARY;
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
