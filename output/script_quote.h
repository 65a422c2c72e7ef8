// Writing names into the text of viewer scripts, one rule per script language.
#pragma once

#include <string>

// Name quoting for the three script languages. Control characters become
// blanks; names of letters, digits and ":_-./" come out unchanged.
// The body of a double-quoted Python string literal.
std::string PyStringBody(const std::string& text);
// One Tcl word: the text itself when it is safe, otherwise brace-quoted.
std::string TclWord(const std::string& text);
// The body of a single-quoted JavaScript string literal.
std::string JsStringBody(const std::string& text);
// A name inside a comment line: control characters become blanks.
std::string CommentText(const std::string& text);
