#include "platform/linux/NmNetworkPath.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <optional>

namespace quen {

namespace {

constexpr int callTimeoutMs = 3000;

std::optional<unsigned> readProperty(QDBusConnection& bus, const char* name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.NetworkManager") << QString::fromLatin1(name);
  const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
  bool ok = false;
  const unsigned n = value.toUInt(&ok);
  return ok ? std::optional<unsigned>(n) : std::nullopt;
}

}  // namespace

NetworkState networkStateFrom(unsigned state, unsigned connectivity, unsigned metered) {
  NetworkState s;
  // NMState: 10 asleep, 20 disconnected, 30 disconnecting, 40 connecting,
  // 50 local only, 60 site only, 70 global; 0 unknown.
  // NMConnectivityState: 1 none; 0 unknown, 2 portal, 3 limited, 4 full.
  s.satisfied = !((state >= 10 && state <= 40) || connectivity == 1);
  // NMMetered: 1 yes, 3 guessed yes.
  s.expensive = metered == 1 || metered == 3;
  return s;
}

NetworkState NmNetworkPath::current() {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("quen-network"));
  if (!bus.isConnected()) return {};
  const auto state = readProperty(bus, "State");
  if (!state) return {};
  return networkStateFrom(*state, readProperty(bus, "Connectivity").value_or(0), readProperty(bus, "Metered").value_or(0));
}

}  // namespace quen
