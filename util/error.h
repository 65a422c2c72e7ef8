// The one error type of both programs. Any step that cannot go on throws a
// FatalError holding the line(s) to print and the exit status; the program
// boundary (RunProgram, from the mains of tarvelix and zendok) catches it
// once, together with every other std::exception, prints it on standard
// error and ends with its status. Worker threads keep the error they caught
// (std::exception_ptr) and the thread that joins them rethrows it.
#pragma once

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& lines, int status = 1) : std::runtime_error(lines), iStatus(status) {}
    int Status() const { return iStatus; }

private:
    int iStatus;
};

// Throws FatalError(lines, status).
[[noreturn]] void Fail(const std::string& lines, int status = 1);

// Runs `work` and returns what it returns. An error it throws becomes
// Fail(message(its text)), but for an allocation failure: that is no fault
// of the input and goes on as it is, to be reported as out of memory.
template <class Work, class Message>
auto FailOnInputError(Work&& work, Message&& message) -> decltype(work())
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        Fail(message(e.what()));
    }
}

// Prints the error's lines and a line end on standard error and returns its
// status: what the command boundary does with a caught error.
int ReportFatalError(const FatalError& error);

// The one line of a run that could not have the memory it needed (a
// std::bad_alloc from anywhere), after "error: " in tarvelix and
// "zendok: error: " in zendok.
inline constexpr char kOutOfMemory[] = "out of memory";

// Prints "error: out of memory" on standard error and returns status 1: what
// the command boundary does with a std::bad_alloc.
int ReportOutOfMemory();

// Prints a caught error the way the command boundary does and returns the
// status to end with: a FatalError as ReportFatalError, a std::bad_alloc as
// ReportOutOfMemory, any other exception as "error: " and its text, status 1.
int ReportError(const std::exception& error);
