// Writing names into the text of viewer scripts, one rule per script language.
// Control characters become blanks; names of letters, digits and ":_-./"
// come out unchanged.
#pragma once

#include <string>

// True when every character is a letter, a digit or one of ":_-./".
bool IsPlainName(const std::string& text);
// The body of a double-quoted Python string literal in a PyMOL script:
// '"', '\\', ';' and '#' are written as \xHH escapes.
std::string PyStringBody(const std::string& text);
// The body of a single- or double-quoted JavaScript string literal.
std::string JsStringBody(const std::string& text);
// One Tcl word: the text itself when it is plain, otherwise brace-quoted (or
// backslash-escaped when it holds braces or backslashes).
std::string TclWord(const std::string& text);
// The body of a double-quoted Tcl string: no substitution happens inside.
std::string TclQuotedBody(const std::string& text);
// A name inside a comment line (the link-key separator is kept).
std::string CommentText(const std::string& text);
// A name inside a PyMOL comment line: ";" (which PyMOL would take for the
// start of a new command) becomes a blank as well.
std::string PmlCommentText(const std::string& text);
// A name inside a Tcl comment line: backslashes doubled so that none can join
// the next line to the comment.
std::string TclCommentText(const std::string& text);
