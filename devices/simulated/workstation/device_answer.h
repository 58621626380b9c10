// A vendor library never throws. The simulated libraries run each operation
// through DeviceAnswer: a device folder that cannot be read or holds a damaged
// document makes the device look as if it did not answer, and the reason goes to
// standard error so the person at the workstation can repair the folder.
#pragma once

#include <exception>
#include <iostream>

namespace vt::dev {

template <class R, class Op>
R DeviceAnswer(R noAnswer, Op&& op) noexcept {
    try {
        return op();
    } catch (const std::exception& e) {
        try {
            std::cerr << "simulated workstation: " << e.what() << "\n";
        } catch (...) {
        }
        return noAnswer;
    }
}

}  // namespace vt::dev
