#pragma once
// Detached Ed25519 signatures of update archives. A key or a signature is
// base64 text of its raw bytes (32 and 64). Any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quen {

// The key this build trusts; a setting may add more, never take this away.
QString builtInUpdateKey();
// The built-in key and those of the "updatePublicKeys" setting.
QStringList trustedUpdateKeys();

// True when `signature` is a valid signature of `data` by one of `keys`.
// Malformed keys are skipped; a malformed signature verifies nothing.
bool verifyUpdateSignature(const QByteArray& data, const QByteArray& signature, const QStringList& keys);

}  // namespace quen
