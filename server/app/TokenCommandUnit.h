// `portello token`: the bearer tokens of the HTTPS API, made and revoked from the
// command line (the program's only command; without one it starts as always).
//
//   portello token add NAME ROLE   makes a token for NAME, role pms, desk or read;
//                                  prints it once, on standard output
//   portello token revoke NAME     removes it; a running Portello refuses it at once
//   portello token list            names, roles, ids and dates (never the tokens)
//   --folder DIR                   the program folder (default: PORTELLO_HOME, else
//                                  the program's own folder)
//
// Exit status 0 on success, 1 when it failed (the reason on standard error), 2
// for a usage error.
#pragma once

namespace portello {

// argv[1] is "token".
int RunTokenCommand(int argc, char** argv);

}  // namespace portello
