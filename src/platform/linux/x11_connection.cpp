#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace quillet::linux_backend {

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
}

XAtom X11Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

std::optional<std::vector<unsigned long>> X11Connection::cardinal_property(XWindow window, const char* name,
                                                                           XAtom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, atom(name), 0, 1024, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &data);
  if (status != Success || actual_type != type || actual_format != 32 || !data) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> values(items, items + count);
  XFree(data);
  return values;
}

}  // namespace quillet::linux_backend
