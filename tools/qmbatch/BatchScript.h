#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The batch lines the interpreter knows, and nothing else:
//   :<label>
//   del "<path>"                   deletes a file (a quoted path: from the first double
//                                  quote to the last one on the line, taken as it stands)
//   del %0                         deletes the script itself
//   if exist "<path>" goto <label> jumps when the path exists
// Names are matched without regard to case; empty lines are passed over. Nothing in a
// path is expanded: "%", "$", "^" and the like are ordinary characters.

struct BatchCommand {
    enum Kind { Label, Delete, DeleteSelf, GotoIfExists } kind;
    std::string path;  // Delete, GotoIfExists
    std::string label; // Label, GotoIfExists (lower case)
};

struct BatchProgram {
    std::vector<BatchCommand> commands;
    std::string error; // why the text is refused; empty when it is not
};

// Reads a whole script; lines end with CR LF or LF. A line the interpreter does not
// know, or a jump to a label the script lacks, refuses the script.
BatchProgram ParseBatchScript(const std::string& text);

// What running a script does to the world.
struct BatchActions {
    std::function<void(const std::string& path)> deleteFile;
    std::function<bool(const std::string& path)> exists;
    // Called before every backward jump, so that a waiting loop does not spin; false when
    // the script has waited long enough: the jump is then not taken.
    std::function<bool()> pause;
};

// Runs the commands in order; scriptPath is what "%0" names. False when a wait gave up:
// the script went on after a file it could not delete.
bool RunBatchProgram(const BatchProgram& program, const std::string& scriptPath,
                     const BatchActions& actions);

// How long a script's loops may wait in all for files to go before they give up.
inline constexpr std::chrono::seconds kBatchWaitLimit{60};

// The wait limit of a run: kBatchWaitLimit, or in a sandbox run (QM_SYSROOT set and not
// empty) the positive whole seconds that QM_BATCH_WAIT_SECONDS names; both are given as
// the environment holds them (null when unset).
std::chrono::seconds BatchWaitLimit(const char* systemRoot, const char* waitSeconds);
