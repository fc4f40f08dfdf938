// A test helper: takes the X11 CLIPBOARD selection and offers the given targets until it
// loses the selection or is told to stop.
//
//   vellumark-clipboard-owner TARGET FILE [TARGET FILE ...]
//
// Each FILE holds the bytes offered under TARGET ("TARGETS" is answered by itself). Prints
// "ready" on standard output once it owns the selection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  std::map<Atom, std::string> offers;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::ifstream in(argv[i + 1], std::ios::binary);
    offers[XInternAtom(display, argv[i], False)] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, clipboard) != window) return 3;
  std::printf("ready\n");
  std::fflush(stdout);

  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property == None ? request.target : request.property;
    if (request.target == targets) {
      std::vector<Atom> list{targets};
      for (const auto& [atom, bytes] : offers) list.push_back(atom);
      XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
    } else if (auto it = offers.find(request.target); it != offers.end()) {
      XChangeProperty(display, request.requestor, reply.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(it->second.data()),
                      static_cast<int>(it->second.size()));
    } else {
      reply.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}
