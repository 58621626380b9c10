// The PostgreSQL engine of the record store, loaded only when it is used: SOCI's
// PostgreSQL backend, and the client library libpq with it, are shared objects
// that SOCI loads by name at the first connection to a PostgreSQL store. A desk
// whose store is Client.db never maps them.
#pragma once

#include <string>

namespace soci {
class session;
}

namespace portello {

// Opens the session on the server that the libpq keywords name. Throws what SOCI
// throws (also when the backend cannot be loaded).
void OpenPostgresql(soci::session& sql, const std::string& connectInfo);

// The socket of an open PostgreSQL session; -1 when there is none.
int PostgresqlSocket(soci::session& sql);

// Whether an idle session's connection has ended on the server's side (the
// server restarted, or ended it): it has been closed, or data waits that
// nobody asked for. Looked at without waiting.
bool PostgresqlSessionEnded(soci::session& sql);

}  // namespace portello
