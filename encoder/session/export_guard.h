// Keeps C++ exceptions inside the library: an export runs its work through
// Guarded, and anything thrown (memory exhausted, a damaged device folder of the
// simulated workstation) becomes the export's failure code instead of ending the
// caller's process at the C boundary.
#pragma once

#include <cstdint>

namespace vt {

template <class Op>
int16_t Guarded(int16_t onError, Op&& op) noexcept {
    try {
        return op();
    } catch (...) {
        return onError;
    }
}

}  // namespace vt
