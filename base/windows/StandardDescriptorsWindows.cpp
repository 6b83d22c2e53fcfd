// Windows only: nothing to open. A file the program opens never becomes a standard stream there:
// handles are not handed out lowest first, and the C runtime keeps descriptors 0, 1 and 2 for the
// standard streams even when the process was started without them (their writes then fail).
#include "base/StandardDescriptors.h"

namespace base {

bool OpenStandardDescriptors() { return true; }

}  // namespace base
