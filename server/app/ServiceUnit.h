// Portello without a window, as a service: the offscreen platform chosen when
// there is no display, the toolkit's own messages routed to the journal (its
// harmless offscreen chatter dropped), and the service manager's notifications
// (ready, status, stopping), which go nowhere unless a manager asked for them.
// What the program itself tells the journal goes through vt::journal.
#pragma once

#include <string_view>

namespace portello {

// Chooses the offscreen platform when neither QT_QPA_PLATFORM nor a display
// (DISPLAY, WAYLAND_DISPLAY) is set, instead of the platform plugin aborting the
// program. Called before the application object exists.
void ChooseOffscreenWithoutDisplay();

// The toolkit's warnings and errors become journal lines of that priority; its
// debug and info messages, and what the offscreen platform says of every window
// it cannot show (size hints, no runtime folder), are dropped.
void RouteToolkitMessagesToJournal();

// The service manager's notifications (no-ops outside a notify service).
void NotifyReady(std::string_view status);
void NotifyStatus(std::string_view status);
void NotifyStopping();

}  // namespace portello
