#pragma once

// A broken X connection (the X server gone at the end of the session) without the end of the process
// from whichever thread noticed it first: Xlib's default handlers call exit() from that thread, and two
// threads that each noticed it on their own connection ran the process's exit handlers together.

namespace murmurelle::x11_session {

// Installs the process's Xlib IO error handler: a connection that breaks calls `lost` (from the thread
// that saw it, once for the process) and the Xlib call returns to its caller, as do the later calls on
// that connection. `lost` must be safe to call from any thread. Qt installs its own handler when it
// makes its connection: call this after the QApplication is made.
void handleConnectionLoss(void (*lost)());
// Lets a connection opened elsewhere (Qt's, as an Xlib `Display*`) return to its caller on loss
// instead of exiting. Every connection opened in this folder is made so already.
void keepAliveOnLoss(void* display);
// Whether any X connection of the process broke.
bool connectionLost();

}  // namespace murmurelle::x11_session
