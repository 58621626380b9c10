// Runs another program and waits for it, without a shell: the arguments go to
// the program as they are, so a folder name with blanks or quotes in it is one
// argument and nothing in it is interpreted.
#pragma once

#include <string>
#include <vector>

namespace vt {

// Runs arguments[0] (a path; no search of PATH) with these arguments and the
// environment of this process; its standard output goes to /dev/null when
// quiet. Answers the program's exit status, 128 + the signal number when a
// signal ended it. Throws std::runtime_error when it cannot be started.
int RunProgram(const std::vector<std::string>& arguments, bool quiet = true);

}  // namespace vt
