#include "app/UpdateSignature.h"

#include <QSettings>

#include <openssl/evp.h>

#include <memory>

namespace quen {
namespace {

#ifndef QUEN_UPDATE_PUBLIC_KEY
#define QUEN_UPDATE_PUBLIC_KEY ""
#endif

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool verifyWith(const QByteArray& rawKey, const QByteArray& data, const QByteArray& signature) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey.constData()), size_t(rawKey.size())));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                          size_t(data.size())) == 1;
}

}  // namespace

QString builtInUpdateKey() { return QStringLiteral(QUEN_UPDATE_PUBLIC_KEY); }

QStringList trustedUpdateKeys() {
  QStringList keys;
  if (!builtInUpdateKey().isEmpty()) keys << builtInUpdateKey();
  const QSettings settings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook"));
  for (const QString& k : settings.value(QStringLiteral("updatePublicKeys")).toStringList())
    if (!k.trimmed().isEmpty()) keys << k.trimmed();
  return keys;
}

bool verifyUpdateSignature(const QByteArray& data, const QByteArray& signature, const QStringList& keys) {
  const auto decoded = QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64) return false;
  for (const QString& k : keys) {
    const auto raw = QByteArray::fromBase64Encoding(k.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!raw || raw.decoded.size() != 32) continue;
    if (verifyWith(raw.decoded, data, decoded.decoded)) return true;
  }
  return false;
}

}  // namespace quen
