// Writing a file under a temporary name in the same directory and renaming it
// over the final name, so a failed write never leaves a half-written file.
#pragma once

#include <string>

// Writes the bytes to fileName through a temporary file in the same directory.
// On failure no temporary file is left and an existing file is untouched;
// CannotCreate means the file could not be created, CannotWrite that writing,
// closing or renaming failed. errorText then holds the system's reason.
enum class AtomicWrite { Ok, CannotCreate, CannotWrite };
AtomicWrite WriteFileAtomically(const std::string& fileName, const std::string& bytes, std::string& errorText);

// Removes the temporary file of every write still in progress; no write is
// completed after this call. Used on the way out after a signal.
void RemoveLiveTempFiles();
