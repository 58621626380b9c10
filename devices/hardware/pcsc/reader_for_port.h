// Which PC/SC reader stands for a port number of the library (1 = COM1):
//
//   port n -> the reader named by the environment variable VANTREL_PCSC_PORT<n>
//             (the name exactly as pcsc_scan lists it), when that is set;
//             otherwise the n-th reader that pcscd lists (port 1 the first).
//
// A named reader that pcscd does not list is not there: no other reader stands in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt::dev::pcsc {

// The name of the variable that names the reader of a port.
std::string ReaderVariable(int port);

std::optional<std::string> ReaderForPort(const std::vector<std::string>& readers, int port);

class Context;
// The reader of the port among those the context's pcscd lists; nullopt when
// pcscd or the reader is not there.
std::optional<std::string> FindReader(const Context& context, int port);

// For people: which reader each port reaches now and the profile it is driven
// with ("port 1: <name>, profile <id> (<family>; <why>), port 2: ..."), or why
// none ("pcscd is not running", "pcscd lists no reader"). A port whose variable
// names a reader that is not plugged in is listed as such.
std::string DescribeReaderPorts();

}  // namespace vt::dev::pcsc
