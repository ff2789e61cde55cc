#pragma once

#include <string_view>
#include <vector>

// The stand-in product's only trace: one line per call or start, appended to the file
// that QM_PRODUCT_LOG names, so tests can see what the setup program and the
// uninstaller ran and with which arguments.

// Appends "<name>\t<field>\t<field>...\n" with one write, so that lines of programs
// running at the same time never mix. Returns true when QM_PRODUCT_LOG is unset (there
// is nothing to write) or the whole line was written.
bool AppendProductLog(std::string_view name, const std::vector<std::string_view>& fields);

// The same for a program's own start: its name and its arguments argv[1..argc-1].
bool AppendProgramStart(std::string_view name, int argc, char** argv);
