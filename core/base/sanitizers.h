// Whether this build runs under a sanitizer (the asan and tsan presets), for the few places
// that must behave otherwise there.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vellumark {

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space for their shadow
// memory before main runs, so a limit on the address space (RLIMIT_AS) leaves no room for
// any allocation at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceIsShadowed = true;
#else
inline constexpr bool kAddressSpaceIsShadowed = false;
#endif

// UndefinedBehaviorSanitizer (with AddressSanitizer in the asan build) opens a pipe to see
// whether an object's memory can be read before it checks the object's type: in a process
// with no descriptor left it reports a fault that is not there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kChecksNeedDescriptors = true;
#else
inline constexpr bool kChecksNeedDescriptors = false;
#endif

// How many bytes of resident memory a program of this build holds for each byte it uses
// itself, for a test that bounds a program's memory: ThreadSanitizer keeps four bytes of
// shadow beside each byte of the program's own and its records of threads and locks besides.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kResidentMemoryFactor = 5;
#else
inline constexpr std::size_t kResidentMemoryFactor = 1;
#endif

// AddressSanitizer keeps freed memory out of use for a while (its quarantine, 256 MiB by
// default) to catch a use after free, so a program's resident memory then counts what it
// has already given back: a bound on it measures the sanitizer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFreedMemoryIsKept = true;
#else
inline constexpr bool kFreedMemoryIsKept = false;
#endif

// A hand-off from one thread to another through a library whose locks ThreadSanitizer cannot
// see (GLib's main-loop queue locks with bare futexes, and GLib is not instrumented): the
// sender marks the object before it queues it and the receiver once it has it, so that the
// sanitizer knows the order the library's lock keeps and still checks every other access to
// the object. Nothing outside the tsan build.
inline void mark_handed_over([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(object));
#endif
}
inline void mark_taken_over([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace vellumark
