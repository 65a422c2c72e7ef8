// The command dispatcher and the front-end commands of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A command handler: receives its own copy of the words after the command
// word and returns the exit status.
using CommandHandler = std::function<int(std::vector<std::string>)>;

// How the dispatcher ends after the handler returns.
enum class CommandEnd {
    Exit,    // ends the process with the handler's result
    Return,  // returns the result to main
};

// One row of the command table: its command words, its handler (empty: the
// command is not available in this build) and how the run ends.
struct CommandRow {
    std::vector<std::string> vsWords;
    CommandHandler handler;
    CommandEnd end = CommandEnd::Exit;
};

// The command table, in the order of comparison.
const std::vector<CommandRow>& CommandTable();

// Runs the command named by the first word with the words after it. Ends the
// process on every path except a row whose run returns to main.
int RunCommand(std::vector<std::string> words);

// Prints the start-up banner and ends the process with status 0.
[[noreturn]] void PrintBanner();

// "tarvelix <version> (param db: <tag>)", one line on standard output.
int CmdVersion(std::vector<std::string> words);

// Developer hook: does nothing.
int CmdDevCall(std::vector<std::string> words);

// Called first by main; does nothing.
void StartupHook();
