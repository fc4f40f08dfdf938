#pragma once
// Progressive JPEGs made on the spot for tests: one written by libjpeg with a scan script of
// the test's own (as many scans as asked), and a huge one of uniform grey written byte by
// byte (its scans code every block as zero), so that a picture whose decoder needs far more
// memory than its pixels costs little to make.
//
// The makers throw on failure.

#include <cstdint>
#include <string>

namespace vellumark::testing {

// A width × height grey progressive JPEG of a diagonal gradient, written by libjpeg in
// 64 × (refinements + 1) scans: the DC coefficients and each of the 63 AC coefficients on
// their own, each sent first at a lower precision and then refined `refinements` times
// (0 to 10). With refinements < 0, libjpeg's own progressive script (a handful of scans).
std::string progressive_jpeg(int width, int height, int refinements);

// A width × height uniform mid-grey progressive JPEG in two scans (DC, then every AC
// coefficient), whose coefficients are all zero: a few hundred kilobytes however large,
// made in milliseconds.
std::string zero_progressive_jpeg(std::uint16_t width, std::uint16_t height);

}  // namespace vellumark::testing
