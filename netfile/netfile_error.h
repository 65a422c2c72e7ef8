// The error that the network-file readers and writers raise internally. The
// public entry points turn it into its message lines on standard error and
// exit status 1; the non-exiting entry points (used by the fuzz targets and
// tests) let it through.
#pragma once

#include <stdexcept>
#include <string>

class NetFileError : public std::runtime_error {
public:
    explicit NetFileError(const std::string& lines) : std::runtime_error(lines) {}
};

// Writes the error's lines and a line end on standard error and ends the
// process with exit status 1.
[[noreturn]] void ExitWithNetFileError(const NetFileError& error);
