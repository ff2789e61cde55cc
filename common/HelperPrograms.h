#pragma once

#include "Process.h"

#include <QString>

// The product's helper programs, which the setup program registers after the copy with their
// own options and takes out of service again on a roll-back, and the system's registration
// tool, which registers the product's shell extension.

struct THelperProgram {
    const char* name;
    const char* installOption;   // nullptr: the install folder, quoted
    const char* uninstallOption; // nullptr: nothing to undo
};

// The helper programs in the order they are registered.
inline constexpr THelperProgram kHelperPrograms[] = {
    {"qshifter.exe", nullptr, nullptr},
    {"updprobe.exe", "-install", "-uninstall"},
    {"velmorasvr.exe", "-i", "-u"},
};

// The helper of that file name (compared without regard to case); nullptr for none.
const THelperProgram* FindHelperProgram(const QString& name);

// Starts the system's registration tool hidden; null when it cannot be started.
HPROCESS StartRegistrationTool(const QString& parameters);
// Runs the registration tool and waits for it; its result is passed over.
void RunRegistrationTool(const QString& parameters);
