// The short pauses the collector exchanges make (the collector needs time
// between bytes). One replaceable function, so tests run without waiting.
#pragma once

namespace vt {

using PauseFunction = void (*)(int milliseconds);

// Waits the given number of milliseconds (through the installed function).
void Pause(int milliseconds);

// Installs another pause function (nullptr: the real one); returns the one before.
PauseFunction SetPauseFunctionForTesting(PauseFunction fn);

}  // namespace vt
