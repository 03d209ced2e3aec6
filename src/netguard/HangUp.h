#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDBusConnection;

// Hangs up every active dial-up connection: through NetworkManager on the
// system bus, each active connection of a dial-up kind (PPP, PPPoE, ADSL,
// mobile broadband, Bluetooth dial-up networking) is asked to deactivate.
// Other connections are never touched. Without a system bus or without
// NetworkManager there is nothing to hang up. Returns at once; the work goes
// on in the background on this thread. No result.
void HangUpAllConnections();

namespace DialUp {
// Told, on the thread that started the hang-up, the object paths of the
// active connections asked to deactivate, in NetworkManager's order.
using Done = std::function<void(const QStringList& asked)>;

// Connections looked at in one hang-up; any beyond are left alone.
constexpr int kMaxConnections = 256;

// True for NetworkManager connection types that are dial-up links.
// bluetoothType is the "bluetooth" setting's "type" ("dun", "panu", ...),
// looked at only for Bluetooth connections.
bool isDialUpKind(const QString& connectionType, const QString& bluetoothType = QString());

// HangUpAllConnections on the given bus. Returns at once. Each D-Bus call
// waits at most callTimeoutMs for its answer and the whole run ends within
// about twice that; then done, when given, is called (never before hangUp
// returns). A connection is asked to deactivate as soon as it is known to
// be a dial-up one; that request's answer is not waited for.
void hangUp(const QDBusConnection& bus, Done done = {}, int callTimeoutMs = 1000);

// hangUp on the system bus, whose connection is made away from this thread.
void hangUpSystemBus(Done done = {}, int callTimeoutMs = 1000);
} // namespace DialUp
