// The PostgreSQL session of the record store (PostgresqlSession.h).
#include "store/PostgresqlSession.h"

#include <dlfcn.h>
#include <poll.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <atomic>

namespace portello {

void OpenPostgresql(soci::session& sql, const std::string& connectInfo) { sql.open("postgresql", connectInfo); }

int PostgresqlSocket(soci::session& sql) {
    // libpq is loaded by then, as a dependency of the backend, but not into the
    // global scope: its PQsocket is looked up in the library itself.
    using TSocketOf = int (*)(const PGconn*);
    static std::atomic<TSocketOf> socketOf{nullptr};
    if (!socketOf) {
        // The reference taken here is kept: the library stays for the process.
        void* library = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        if (library) socketOf = reinterpret_cast<TSocketOf>(::dlsym(library, "PQsocket"));
    }
    auto* backend = static_cast<soci::postgresql_session_backend*>(sql.get_backend());
    if (!socketOf || !backend || !backend->conn_) return -1;
    return socketOf.load()(backend->conn_);
}

bool PostgresqlSessionEnded(soci::session& sql) {
    pollfd connection{PostgresqlSocket(sql), POLLIN | POLLRDHUP, 0};
    if (connection.fd < 0) return true;
    return ::poll(&connection, 1, 0) != 0;
}

}  // namespace portello
