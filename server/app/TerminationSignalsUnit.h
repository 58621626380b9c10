// SIGTERM and SIGINT as Qt signals: a signal handler may do next to nothing, so
// it only writes the signal number into a socket pair, and the main thread's
// event loop turns that into received(), where the program can shut down in
// order (listener stopped, encoder session closed, objects destroyed).
#pragma once

#include <csignal>

#include <QObject>

#include "posix/file_descriptor.h"

class QSocketNotifier;

namespace portello {

class TTerminationSignals : public QObject {
    Q_OBJECT

public:
    // Catches SIGTERM and SIGINT until destroyed; only one instance may exist.
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Whether a termination signal has arrived (and been delivered) so far.
    bool Received() const { return received_; }

signals:
    void received(int signalNumber);

private:
    void readSignal();

    vt::FileDescriptor readEnd_;   // of the socket pair: read by the event loop
    vt::FileDescriptor writeEnd_;  // written by the signal handler
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    bool received_ = false;
};

}  // namespace portello
