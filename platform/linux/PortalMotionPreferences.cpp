#include "platform/linux/PortalMotionPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace quen {
namespace {

constexpr int callTimeoutMs = 1500;

QVariant unwrap(QVariant value) {
  // Read answers a variant in a variant; ReadOne answers one variant.
  for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
       ++depth)
    value = value.value<QDBusVariant>().variant();
  return value;
}

std::optional<QVariant> readSetting(const QString& method) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), method);
  call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
  const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().first();
}

}  // namespace

bool reduceMotionFrom(const QVariant& enableAnimations) {
  const QVariant value = unwrap(enableAnimations);
  if (value.typeId() != QMetaType::Bool) return false;
  return !value.toBool();
}

bool PortalMotionPreferences::reduceMotion() {
  if (!reduce_) {
    auto answer = readSetting(QStringLiteral("ReadOne"));
    if (!answer) answer = readSetting(QStringLiteral("Read"));
    reduce_ = answer ? reduceMotionFrom(*answer) : false;
  }
  return *reduce_;
}

}  // namespace quen
