#include "session/session.h"

namespace vt {

EncoderSession& Session() {
    static EncoderSession session;
    return session;
}

void ResetSessionForTesting() { Session() = EncoderSession{}; }

}  // namespace vt
