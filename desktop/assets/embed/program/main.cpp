// vm-embed-pages FOLDER OUTPUT: writes the asset table of the pages folder as a C++ source.
// The file is replaced only when its text changes, so an unchanged folder compiles nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/assets/embed/table_source.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vm-embed-pages FOLDER OUTPUT\n");
    return 2;
  }
  auto source = vellumark::app::asset_table_source(argv[1]);
  if (!source) {
    std::fprintf(stderr, "vm-embed-pages: %s\n", vellumark::to_string(source.error()).c_str());
    return 1;
  }
  const fs::path output = argv[2];
  {
    std::ifstream in(output, std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    if (in && old.str() == *source) return 0;
  }
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *source;
    if (!out.flush()) {
      std::fprintf(stderr, "vm-embed-pages: could not write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "vm-embed-pages: could not write %s: %s\n", output.c_str(),
                 ec.message().c_str());
    return 1;
  }
  return 0;
}
