/*
 * Turns the text of a small batch script into a list of commands and runs that list through
 * callbacks the caller supplies, so the code here touches no file itself. Parsing is all or
 * nothing: each non-blank line becomes one command, then every jump is checked against the labels,
 * and a failure leaves an error and no commands. The run relies on that check, because it looks
 * labels up again without testing the result. A separate function works out how long the waiting
 * may last.
 */
#include "BatchScript.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string text) {
    // std::tolower needs a value that fits an unsigned char, and a byte of a non-ASCII name can be
    // negative as a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Without this test, text of blanks alone would pass npos to substr, which throws.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool StartsWithWord(const std::string& line, const std::string& word) {
    // `word` must be lower case. The strict size test makes line[word.size()] a valid read, and
    // the space there keeps "delete" from passing as "del".
    return line.size() > word.size() && Lower(line.substr(0, word.size())) == word &&
           line[word.size()] == ' ';
}

// A quoted path that fills the whole text: from its first double quote to its last.
std::optional<std::string> QuotedPath(const std::string& text) {
    // Three characters are the least: a lone quote would count as both ends, and "" would give an
    // empty path.
    if (text.size() < 3 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    return text.substr(1, text.size() - 2);
}

std::optional<BatchCommand> ParseDelete(const std::string& rest) {
    if (rest == "%0")
        return BatchCommand{BatchCommand::DeleteSelf, {}, {}};
    if (const auto path = QuotedPath(rest))
        return BatchCommand{BatchCommand::Delete, *path, {}};
    return std::nullopt;
}

// "exist "<path>" goto <label>": the path ends at the last quote before " goto ".
std::optional<BatchCommand> ParseIfExists(const std::string& rest) {
    if (!StartsWithWord(rest, "exist"))
        return std::nullopt;
    const std::string condition = Trimmed(rest.substr(5));
    const std::string lower = Lower(condition);
    // Lower works byte by byte, so an offset found in `lower` also fits `condition`. For `"a" goto
    // end` it is 2: the path is cut from the first 3 characters, the label from offset 9.
    const auto gotoAt = lower.rfind("\" goto ");
    if (gotoAt == std::string::npos)
        return std::nullopt;
    const auto path = QuotedPath(condition.substr(0, gotoAt + 1));
    const std::string label = Trimmed(lower.substr(gotoAt + 7));
    if (!path || label.empty() || label.find(' ') != std::string::npos)
        return std::nullopt;
    return BatchCommand{BatchCommand::GotoIfExists, *path, label};
}

std::optional<BatchCommand> ParseLine(const std::string& line) {
    if (line.size() > 1 && line[0] == ':' && line.find(' ') == std::string::npos)
        return BatchCommand{BatchCommand::Label, {}, Lower(line.substr(1))};
    if (StartsWithWord(line, "del"))
        return ParseDelete(Trimmed(line.substr(4)));
    if (StartsWithWord(line, "if"))
        return ParseIfExists(Trimmed(line.substr(3)));
    return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        // Stepping past the line feed ends the loop after a final one, so "a\n" gives one line,
        // not two.
        start = end + 1;
    }
    return lines;
}

std::optional<std::size_t> FindLabel(const std::vector<BatchCommand>& commands,
                                     const std::string& label) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].kind == BatchCommand::Label && commands[i].label == label)
            return i;
    }
    return std::nullopt;
}

} // namespace

BatchProgram ParseBatchScript(const std::string& text) {
    BatchProgram program;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trimmed(lines[i]);
        if (line.empty())
            continue;
        const auto command = ParseLine(line);
        if (!command) {
            program.error = "line " + std::to_string(i + 1) + " is not understood: " + line;
            program.commands.clear();
            return program;
        }
        program.commands.push_back(*command);
    }
    // Jumps are checked only after the whole text is read, since a label may stand below its jump.
    for (const BatchCommand& command : program.commands) {
        if (command.kind == BatchCommand::GotoIfExists &&
            !FindLabel(program.commands, command.label)) {
            program.error = "no label " + command.label;
            program.commands.clear();
            return program;
        }
    }
    return program;
}

bool RunBatchProgram(const BatchProgram& program, const std::string& scriptPath,
                     const BatchActions& actions) {
    bool waited = true;
    const std::vector<BatchCommand>& commands = program.commands;
    for (std::size_t next = 0; next < commands.size();) {
        const BatchCommand& command = commands[next++];
        switch (command.kind) {
        case BatchCommand::Label:
            break;
        case BatchCommand::Delete:
            actions.deleteFile(command.path);
            break;
        case BatchCommand::DeleteSelf:
            actions.deleteFile(scriptPath);
            break;
        case BatchCommand::GotoIfExists:
            if (!actions.exists(command.path))
                break;
            // `next` is already past the jump. With a label at 0 and its jump at 2, 0 < 3 makes it
            // a backward jump, which must pause first; a refused pause lets the run carry on at 3.
            // Among equal labels the first is the target.
            if (const std::size_t target = *FindLabel(commands, command.label); target >= next)
                next = target;
            else if (actions.pause())
                next = target;
            else
                waited = false;
            break;
        }
    }
    return waited;
}

std::chrono::seconds BatchWaitLimit(const char* systemRoot, const char* waitSeconds) {
    if (systemRoot == nullptr || *systemRoot == '\0' || waitSeconds == nullptr)
        return kBatchWaitLimit;
    char* end = nullptr;
    const long seconds = std::strtol(waitSeconds, &end, 10);
    // Text without digits, with anything after the number, such as "10s", or with a value of zero
    // or less falls back to the default.
    if (end == waitSeconds || *end != '\0' || seconds <= 0)
        return kBatchWaitLimit;
    return std::chrono::seconds(seconds);
}
