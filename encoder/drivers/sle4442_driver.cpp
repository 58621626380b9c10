// Until the contact card driver exists no reader is ever opened, so there is
// never one to close.
#include "drivers/sle4442_driver.h"

#include "vantrel.h"

namespace vt {

int16_t IcClose() { return VT_COM_PORT_OPEN_ERROR; }

}  // namespace vt
