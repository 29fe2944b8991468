#pragma once

// The end of the X session (a logout kills the X server) as an ordered stop: the program's windows,
// queues and stores end as at "Quitter", once, and the process ends with status 0. Without it, each
// thread that noticed its broken connection ended the process on its own, and the history's pending
// write could be lost.
namespace murmurelle::x_session_end {

// After the QApplication is made, on the main thread. A broken connection calls `quit` (from any
// thread: it must be async-signal-safe, as writing to a pipe is) to end the event loop; when Qt ends
// the process itself on its broken connection (it calls exit() from its event loop), `stop` (the ordered
// stop, on the main thread) runs first and the process ends with status 0.
void install(void (*quit)(), void (*stop)());
// Whether an X connection of the program broke.
bool happened();
// The process's end once the session is gone and the ordered stop ran: the log is flushed, then the
// process ends with status 0, without tearing down Qt's and the desktop's parts against a server
// that is gone.
[[noreturn]] void end();

}  // namespace murmurelle::x_session_end
