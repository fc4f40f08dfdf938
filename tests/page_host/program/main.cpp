// vm-page-host: the pages on the real dispatcher for the page tests (see
// tests/page_host/page_host.h).
#include "tests/page_host/page_host.h"

int main(int argc, char** argv) {
  return vellumark::app::page_host_main(argc, argv);
}
