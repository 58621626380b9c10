// The hand-held collector over a real serial device node: found through its USB
// bridge but not attached to the simulated workstation, so the library opens the
// port's device node — a pseudo-terminal whose far end is the collector model.
#pragma once

#include <cstdlib>
#include <memory>

#include "encoder/lock_log_workstation.h"
#include "support/pty_collector.h"

namespace vt::test {

class CollectorOnPty : public LockLogWorkstation {
protected:
    void SetUp() override {
        LockLogWorkstation::SetUp();
        ::setenv("VANTREL_DEV_ROOT", (scratch_.path() / "dev").c_str(), 1);
        collector_ = std::make_unique<PtyCollector>(scratch_.path() / "dev");
        attachBridge("USB Data Pick Device", kCollectorPort);
    }
    void TearDown() override {
        collector_.reset();
        LockLogWorkstation::TearDown();
    }

    std::unique_ptr<PtyCollector> collector_;
};

}  // namespace vt::test
