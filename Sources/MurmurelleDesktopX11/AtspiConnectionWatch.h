#pragma once

// Which thread dispatches the messages of libatspi's connections: the accessibility bus and each
// application's private connection, which libatspi opens on GLib's default context whatever context it
// was given. libatspi's handlers and caches are not thread-safe, so a message dispatched by any thread
// but the dispatcher is a bug. Not for use outside this folder.

#include "MurmurelleDesktopX11/AtspiAccessibility.h"

struct DBusConnection;
using AtspiAccessible = struct _AtspiAccessible;

namespace murmurelle::atspi_backend {

// The calling thread is the one libatspi belongs to from now on, until disownConnections(): every turn
// of GLib's default context, where libatspi's sources are, and every message dispatched on the
// connections watched, is counted by the thread that ran it.
void ownConnections();
void disownConnections();
// Counts the messages `connection` dispatches from now on (once per connection). On the owning thread.
void watchConnection(DBusConnection* connection);
// The connection of the node's application, watched.
void watchConnectionOf(AtspiAccessible* object);
AtspiAccessibility::Dispatches countedDispatches();

}  // namespace murmurelle::atspi_backend
