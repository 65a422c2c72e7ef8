// The command dispatcher and the front-end commands of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

// A command handler: receives its own copy of the words after the command
// word and returns the exit status.
using CommandHandler = std::function<int(std::vector<std::string>)>;

// One row of the command table: its command words and its handler (empty:
// the command is not available in this build).
struct CommandRow {
    std::vector<std::string> vsWords;
    CommandHandler handler;
};

// The command table, in the order of comparison.
const std::vector<CommandRow>& CommandTable();

// Runs the command named by the first word with the words after it and
// returns its exit status (1 for a word no row has, or a row without a
// handler); without any word, prints the banner. Errors a handler throws go
// on to the boundary in main.
int RunCommand(std::vector<std::string> words);

// Prints the start-up banner and ends the process with status 0.
[[noreturn]] void PrintBanner();

// "tarvelix <version> (param db: <tag>)", one line on standard output.
int CmdVersion(std::vector<std::string> words);
