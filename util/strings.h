// String, number and residue-code helpers. All are pure functions; none ends
// the program or reports an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Residue classes by one-letter amino-acid code. Constant-initialised, so they
// are usable from any other static initialiser.
extern const std::string sChargedResidues;      // "DEKR"
extern const std::string sHydrophobicResidues;  // "AGVILPFMW"
extern const std::string sPolarResidues;        // "CHNQSTY"

// Empty delimiter set: white-space separated words (no empty words).
// Otherwise every character of `delims` separates on its own and every piece
// is kept, empty pieces included.
std::vector<std::string> Split(std::string text, std::string delims);

// Lexical number test: digits, at most one ".", a sign only at position 0.
// The empty text, a lone sign and a lone point pass; no exponent.
bool IsNumber(const std::string& text);
// IsNumber and no ".".
bool IsInteger(const std::string& text);

// Current local time as "%d-%m-%Y %I:%M:%S" (thread-safe).
std::string GetDateTimeString();

// The abbreviation of a signal as glibc's sigabbrev_np gives it ("KILL" for
// SIGKILL), without needing glibc 2.32: "" for a real-time signal or a
// number that names none.
std::string SignalAbbreviation(int signal);

bool StrContains(const std::string& text, const std::string& part);
bool VecContains(const std::vector<std::string>& list, const std::string& text);
bool IntVecContains(const std::vector<int>& list, int value);
std::string BoolToYesNo(bool value);
// Non-overlapping, left to right; inserted text is not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// part / whole * 100 in single precision, no test of whole against zero.
float Percent(float part, float whole);
std::string JoinStrings(const std::vector<std::string>& list, const std::string& sep);

// A field as a message shows it: one of more than a few dozen characters is
// cut after 32, with an ellipsis and its length in bytes.
std::string Shown(std::string_view field);
// A file name as a message shows it: whole, unless its last component is
// longer than any file name may be (255 bytes); that component is then cut
// as Shown cuts a field.
std::string ShownFileName(std::string_view fileName);

// Substring tests of the code in the class strings.
bool IsCharged(const std::string& code);
bool IsHydrophobic(const std::string& code);
bool IsPolar(const std::string& code);

// One-letter code -> residue name ("???" when unknown).
std::string ResName1to3(const std::string& code);
// Residue name -> one-letter code ("?" when unknown).
std::string ResName3to1(const std::string& name);
