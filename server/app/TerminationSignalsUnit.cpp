#include "app/TerminationSignalsUnit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QSocketNotifier>

namespace portello {

namespace {

// The write end of the socket pair, for the signal handler.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (gWriteFd >= 0) (void)!::write(gWriteFd, &byte, 1);  // a full pipe means a signal is already pending
    errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (gWriteFd >= 0) throw std::logic_error("TTerminationSignals: only one instance may exist");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
    gWriteFd = writeEnd_.Get();
    notifier_ = new QSocketNotifier(readEnd_.Get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::readSignal);

    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &oldTerm_);
    ::sigaction(SIGINT, &action, &oldInt_);
}

TTerminationSignals::~TTerminationSignals() {
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    gWriteFd = -1;
    delete notifier_;  // before its descriptor closes
    readEnd_.Reset();
    writeEnd_.Reset();
}

void TTerminationSignals::readSignal() {
    unsigned char byte = 0;
    while (::read(readEnd_.Get(), &byte, 1) == 1) {
        received_ = true;
        emit received(byte);
    }
}

}  // namespace portello
