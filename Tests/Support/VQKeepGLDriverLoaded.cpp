// Linked into the window test programs of the address-sanitizer build only. Mesa unloads its GL driver
// when SDL closes the X display, and LeakSanitizer then reports the driver's once-per-load tables,
// which only the unloaded driver pointed at, as leaks in "<unknown module>". Opening the driver once
// more, never to be closed, keeps it resident to the end: those tables stay reachable, and a leak of
// ours still shows.

#include <dlfcn.h>

namespace
{
const bool bGLDriverKeptLoaded = dlopen(VQ_MESA_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE) != nullptr;
} // namespace
