// Signed files: what the update server hands out (program packages, the engine update list, engine
// record files) is installed only when its detached signature verifies against the public key of
// the deployment settings. A signature is Ed25519 over the SHA-512 digest of the file's bytes,
// kept beside the file as "<file>.sig": one line of base64. Keys are the 32-byte Ed25519 seeds and
// public keys, written as base64 text.
#pragma once

#include <QByteArray>
#include <QString>

#include "store/status.h"

namespace torvane::update {

inline constexpr const char* kSigningKeyFile = "update-signing.key";

// A new key pair in folder: the private key in folder/update-signing.key (mode 0600; an existing
// key file is never replaced); returns the public key in base64.
Result<QString> GenerateSigningKey(const QString& folder);

// Signs file with the private key in keyFile, writing file + ".sig" (replaced whole or left as
// it was). Returns the signature file's path.
Result<QString> SignFile(const QString& file, const QString& keyFile);

// The public key of base64 text; a failure when it is not one.
Result<QByteArray> PublicKeyFromBase64(const QString& text);

// Ok when signatureFile holds a signature of file by publicKey (32 bytes); else the failure names
// the file and says why (no signature, a signature of another file or key, a damaged one).
Status VerifyFile(const QString& file, const QString& signatureFile, const QByteArray& publicKey);

// The same with the signature beside the file (file + ".sig").
Status VerifySignedFile(const QString& file, const QByteArray& publicKey);

}  // namespace torvane::update
