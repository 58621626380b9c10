#include "collection/pause.h"

#include <chrono>
#include <thread>

namespace vt {
namespace {

void sleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

PauseFunction& installed() {
    static PauseFunction fn = &sleepFor;
    return fn;
}

}  // namespace

void Pause(int milliseconds) { installed()(milliseconds); }

PauseFunction SetPauseFunctionForTesting(PauseFunction fn) {
    PauseFunction before = installed();
    installed() = fn ? fn : &sleepFor;
    return before;
}

}  // namespace vt
