// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace kelvane::test {

// memcpy to or from a file's mapping that reports a SIGBUS (the page is
// past the file's end, or could not be read or written) instead of dying
// of it: false then, with the faulting address in `faultAddress`. Any
// SIGBUS outside such a copy goes where it went before.
bool copyCatchingSigbus(void* to, const void* from, std::size_t length, void** faultAddress);

}  // namespace kelvane::test
