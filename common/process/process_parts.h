#pragma once

// What every program here that starts another needs, once: where the running program lies, its
// folder, writing a child's whole standard input, and (Windows) a command line that the child's
// parser reads back argument for argument.

#include <cstdint>
#include <string>
#include <vector>

namespace vortane::process {

// The running program's full path; empty when the system does not say.
std::string runningProgramPath();
// Its folder, without a trailing separator ("." when the path is not known).
std::string runningProgramFolder();

// The next byte of this program's standard input, read straight from the system (no stream
// buffer keeps a copy); negative at its end or on failure.
int readStandardInputByte();

// Writes all of `text` to a pipe's write end (a descriptor, or a Windows handle); false when
// the reader went away first. On a socket pair a reader that ended never ends us with SIGPIPE.
bool writeAll(std::intptr_t pipe, const std::string& text);

#ifdef _WIN32
// One argument as the system's command-line parser reads it back: quoted when it must be,
// backslashes doubled only before a quote.
std::wstring quotedArgument(const std::wstring& argument);
// The program and its arguments as one command line.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments);
#endif

}  // namespace vortane::process
