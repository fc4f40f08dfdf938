#pragma once
// Runs an outside program for a test (a checker such as qpdf, pdftotext or exiftool) with
// its arguments as given, no shell in between, and collects what it printed.

#include <string>
#include <vector>

namespace vellumark::testing {

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be run or did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

CommandResult run_command(const std::vector<std::string>& argv);

// Whether a program of that name is on the PATH.
bool have_program(const std::string& name);

}  // namespace vellumark::testing
