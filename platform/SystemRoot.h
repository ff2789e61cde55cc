#pragma once

#include <QString>

// The system locations the programs work on. When QM_SYSROOT names a folder, every
// one of them moves below it, so tests and sandboxes never touch the real system.

// QM_SYSROOT without a trailing "/", or empty when it is not set.
QString SystemRoot();

// Prefixes an absolute system path with SystemRoot().
QString SystemPath(const QString& absolutePath);

// "/opt/" (program-files folder), with a trailing "/".
QString ProgramFilesLocation();

// "/usr/local/share/applications" (all-users program menu), without a trailing "/".
QString CommonProgramsLocation();

// The registry store file: "/var/lib/qm/registry.db".
QString RegistryStoreLocation();

// The system tools folder ("/usr/local/libexec/qm/"), with a trailing "/": where the
// program lookup finds regsvr32.exe and the batch interpreter.
QString SystemToolsLocation();
