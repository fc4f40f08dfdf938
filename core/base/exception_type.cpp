/*
 * Names an exception's dynamic type through typeid, demangled where that works and mangled
 * otherwise.
 */
#include "core/base/exception_type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vellumark {

std::string exception_type(const std::exception& e) {
  int status = 0;
  // __cxa_demangle allocates with malloc, so the buffer must go to free.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}

}  // namespace vellumark
