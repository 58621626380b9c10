#include "app/ServiceUnit.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>

#include <QtGlobal>
#include <QString>

#include "journal/journal.h"

namespace portello {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Said by the offscreen platform and the toolkit's start for every run without
// a window; nothing an administrator can act on.
bool IsOffscreenChatter(const QString& text) {
    return text.contains(QLatin1String("propagateSizeHints")) || text.contains(QLatin1String("XDG_RUNTIME_DIR"));
}

void ToJournal(QtMsgType type, const QMessageLogContext&, const QString& text) {
    switch (type) {
        case QtDebugMsg:
        case QtInfoMsg: return;
        case QtWarningMsg:
            if (!IsOffscreenChatter(text)) vt::journal::Warning(text.toStdString());
            return;
        case QtCriticalMsg:
        case QtFatalMsg: vt::journal::Error(text.toStdString()); return;
    }
}

}  // namespace

void ChooseOffscreenWithoutDisplay() {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void RouteToolkitMessagesToJournal() { qInstallMessageHandler(&ToJournal); }

// The status is one line of the notification: a line break in a text from
// outside (a result text) must not add an assignment of its own.
void NotifyReady(std::string_view status) {
    ::sd_notifyf(0, "READY=1\nSTATUS=%s", vt::journal::Escape(status).c_str());
}

void NotifyStatus(std::string_view status) { ::sd_notifyf(0, "STATUS=%s", vt::journal::Escape(status).c_str()); }

void NotifyStopping() { ::sd_notify(0, "STOPPING=1"); }

}  // namespace portello
