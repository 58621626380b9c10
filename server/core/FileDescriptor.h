// Portello's former name for the owned descriptor, now the project's one class
// in posix/file_descriptor.h. Only portello-soak still spells it this way; new
// code includes "posix/file_descriptor.h" and writes vt::FileDescriptor.
#pragma once

#include "posix/file_descriptor.h"

namespace portello {

using TFileDescriptor = vt::FileDescriptor;

}  // namespace portello
