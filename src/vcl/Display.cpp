/*
 * Tries the X server and the Wayland socket before Qt starts, and throws an Exception when neither
 * answers. CheckForADisplay picks the probes from QT_QPA_PLATFORM, tries X first and returns at
 * the first success. Each probe closes its connection again. It has to run before the QApplication
 * is made, as it may set QT_QPA_PLATFORM for it.
 */
#include "vcl/Display.h"

#include "vcl/System.h"

#include <QDir>
#include <QLibraryInfo>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool CanConnectTo(const QByteArray& socketPath)
{
    sockaddr_un address{};
    // The path must leave room for its closing zero, which the zeroed struct supplies: with
    // Linux's 108 bytes, 107 fit and 108 are refused.
    if (socketPath.isEmpty() || socketPath.size() >= qsizetype(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool XDisplayReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect gives back an object even when it fails, so the error has to be asked for, and
    // the object disconnected either way.
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return reachable;
}

bool WaylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty();
}

bool WaylandReachable()
{
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty() || !WaylandPluginInstalled()) return false;
    // An absolute name is the socket itself; otherwise wayland-0 under /run/user/1000 becomes
    // /run/user/1000/wayland-0.
    return CanConnectTo(display.startsWith('/') ? display : qgetenv("XDG_RUNTIME_DIR") + '/' + display);
}

}  // namespace

// Qt ends the process when its platform cannot start; a window that has nowhere to go is one
// clear line instead.
void CheckForADisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x = platform.isEmpty() || platform.startsWith("xcb");
    const bool wayland = platform.isEmpty() || platform.startsWith("wayland");
    if (!x && !wayland) return;
    if (x && XDisplayReachable()) return;
    if (wayland && WaylandReachable()) {
        // X did not answer, so Wayland goes first; a platform already set in the environment is
        // kept.
        if (platform.isEmpty()) qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        return;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    // With both displays set and unreachable, the Wayland message wins.
    if (wayland && !waylandDisplay.isEmpty()) {
        throw Exception(
            WaylandPluginInstalled()
                ? QStringLiteral("No display to show the window on: WAYLAND_DISPLAY \"%1\" cannot be reached")
                      .arg(waylandDisplay)
                : QStringLiteral("No display to show the window on: this is a Wayland session, and Qt's "
                                 "Wayland platform plugin is missing; install the Debian package qt6-wayland"));
    }
    throw Exception(
        display.isEmpty()
            ? QStringLiteral("No display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set")
            : QStringLiteral("No display to show the window on: DISPLAY \"%1\" cannot be reached").arg(display));
}
