#pragma once

#include <QString>
#include <QStringList>

class QDBusConnection;

// Hangs up every active dial-up connection: through NetworkManager on the
// system bus, each active connection of a dial-up kind (PPP, PPPoE, ADSL,
// mobile broadband, Bluetooth dial-up networking) is asked to deactivate.
// Other connections are never touched. Without a system bus or without
// NetworkManager there is nothing to hang up. No result.
void HangUpAllConnections();

namespace DialUp {
// True for NetworkManager connection types that are dial-up links.
// bluetoothType is the "bluetooth" setting's "type" ("dun", "panu", ...),
// looked at only for Bluetooth connections.
bool isDialUpKind(const QString& connectionType, const QString& bluetoothType = QString());

// HangUpAllConnections on the given bus; each call waits at most
// callTimeoutMs, the whole run about twice that. Returns the object paths of
// the active connections it asked to deactivate.
QStringList hangUp(const QDBusConnection& bus, int callTimeoutMs = 1000);
} // namespace DialUp
