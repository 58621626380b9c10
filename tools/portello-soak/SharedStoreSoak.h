// portello-soak --shared-store: several desks on one PostgreSQL database while
// the store fails under them. Each desk is Portello's core (the program's own,
// retry thread and stop included) in a process of its own, with the in-memory
// encoder stand-in of portello-load, so that tens of thousands of issues take
// minutes. The database is a private server of scripts/pg-test-server, reached
// through a proxy that can fall silent (portello-load/StoreProxy.h).
//
// While PMS clients issue new and copy cards at every desk, at random moments a
// desk is killed (SIGKILL) and started again, the server is stopped and started
// again, or it falls silent for a while. At the end every fault is cleared, the
// desks' outboxes are waited for, the desks stopped (SIGTERM), and the database
// checked: every issue answered "200" has exactly one row, with the card number
// answered; a request cut by a kill has at most one; no row belongs to no
// request and none is there twice.
#pragma once

#include <filesystem>
#include <string>

namespace portello::soak {

struct TSharedStoreOptions {
    long Issues = 2000;      // issue requests in all
    int Desks = 2;
    int ClientsPerDesk = 4;
    int Rooms = 200;
    double FaultEvery = 15;  // seconds between two faults (0: none)
    unsigned Seed = 0;
    bool Keep = false;
    std::filesystem::path PgTestServer, Prepare;
};

int SharedStoreSoak(const TSharedStoreOptions& options);

// The desk process (the soak starts itself with "--desk FOLDER"): Portello's
// core with the in-memory encoder on the prepared folder, listening on its
// DoorlockPortNo until SIGTERM, then answering what it has read and ending.
int RunDesk(const std::filesystem::path& folder);

}  // namespace portello::soak
