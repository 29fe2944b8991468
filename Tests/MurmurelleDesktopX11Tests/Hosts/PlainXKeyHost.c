/* A bare Xlib window that speaks no AT-SPI (as a terminal or a program drawn on its own toolkit), for
 * the desktop backend's tests. plain-x-key-host TITLE OUTPUT: appends the name of every key it is given
 * to OUTPUT, one a line. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    FILE* output = fopen(argv[2], "w");
    if (!output) return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 60, 60, 360, 140, 0, 0, 0x202020);
    XStoreName(display, window, argv[1]);
    const unsigned long pid = (unsigned long)getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)&pid, 1);
    XWMHints hints;
    memset(&hints, 0, sizeof hints);
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(keysym);
        fprintf(output, "%s\n", name ? name : "?");
        fflush(output);
    }
}
