// vm-invoke: runs a command of the pages from the command line (see desktop/invoke/invoke.h).
#include <iostream>
#include <string>
#include <vector>

#include "desktop/invoke/invoke.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto line = vellumark::app::parse_invoke_command_line(args);
  if (!line) {
    std::cerr << "vm-invoke: " << line.error().message << '\n'
              << vellumark::app::invoke_usage() << '\n';
    return 2;
  }
  return vellumark::app::run_invoke(*line, std::cin, std::cout, std::cerr);
}
