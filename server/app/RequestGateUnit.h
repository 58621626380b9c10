// TRequestGate: the requests that have come in are answered when the program
// stops. A request counts from the moment it has been read whole. Drain admits
// no later one (its connection is closed unanswered, before anything is done:
// the PMS asks again) and waits until those counted are done, at most a given
// time; a request that still waits for the request lock then is not started,
// so no card is written for a PMS that can no longer be answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace portello {

class TRequestGate {
public:
    // Counts a request read whole; false (not counted) once Drain has begun.
    bool Admit();
    // Called with the request lock held, before the request is handled: false
    // when the time Drain gives is over.
    bool MayStart() const;
    // The end of a request Admit counted (handled or not).
    void Done();

    // Admits no further request and waits until the counted ones are done, at
    // most limit; answers whether they all were.
    bool Drain(std::chrono::milliseconds limit);

private:
    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::size_t inFlight_ = 0;
    bool closed_ = false;
    bool expired_ = false;
};

}  // namespace portello
