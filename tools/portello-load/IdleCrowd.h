// A crowd of idle peers for portello-load: connections to the server that send
// nothing (or half a request) and wait, until all of them leave at once.
//
// The peers are held by child processes of the tool, each up to its open-file
// limit and the ephemeral ports of one source address: towards a loopback
// server each child connects from an address of its own (127.0.0.2, 127.0.0.3,
// ...), so that tens of thousands of peers fit and 127.0.0.1's ports stay free
// for the requests being measured. Leaving, a child closes all its connections
// at once by ending.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "posix/file_descriptor.h"

namespace portello::load {

class TIdleCrowd {
public:
    // What the children found, summed.
    struct TCount {
        long Connected = 0;  // connections made (refused or failed ones not counted)
        long Failed = 0;     // connections that could not be made
        long Open = 0;       // at the moment of leaving: still open, neither closed nor reset by the server
    };

    // Forks the children, which wait for Arrive. Must be made before the process
    // starts any thread. Throws std::runtime_error when a child cannot be made.
    TIdleCrowd(const std::string& host, int port, long peers, bool halfRequest);
    // Leaves, if that has not happened, and waits for the children.
    ~TIdleCrowd();
    TIdleCrowd(const TIdleCrowd&) = delete;
    TIdleCrowd& operator=(const TIdleCrowd&) = delete;

    // The peers connect; answers once every child has started all its connections.
    TCount Arrive();
    // Counts the connections still open, then every peer closes at once.
    TCount Leave();

    std::size_t Processes() const { return children_.size(); }

private:
    struct TChild {
        pid_t Pid = -1;
        vt::FileDescriptor Command;  // to the child
        vt::FileDescriptor Answer;   // from the child
    };
    TCount Ask(char command);

    std::vector<TChild> children_;
    bool left_ = false;
};

}  // namespace portello::load
