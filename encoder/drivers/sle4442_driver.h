// The SLE4442 contact card driver: the library-wide contact reader handle and the
// operations on it.
#pragma once

#include <cstdint>

namespace vt {

// Closes the contact card reader when its handle is open: 1, and the handle is 0
// afterwards; -6 when no reader is open.
int16_t IcClose();

}  // namespace vt
