#pragma once
// Byte counts as the project-folder and tool commands show them ("1 KB", "12 MB", "1.5 GB").
// Pure.

#include <cstdint>
#include <string>

namespace vellumark {

// GB with one decimal from 1 GiB on; below 1 MiB, KB with no decimals and never below
// "1 KB"; MB with no decimals in between. Units of 1,024; rounded to the digits shown.
std::string human_size(std::uint64_t bytes);

}  // namespace vellumark
