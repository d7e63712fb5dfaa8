#include "memory/Vector.h"

#include <cmath>
#include <cstring>

namespace quen {

float cosine(const Vector& a, const Vector& b) {
  if (a.size() != b.size()) return -1.0f;
  if (a.empty()) return 0.0f;
  float dot = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return dot / (std::sqrt(aa * bb) + 1e-9f);
}

Vector centred(const Vector& a, const Vector* mean) {
  if (mean == nullptr || mean->size() != a.size()) return a;
  Vector out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] - (*mean)[i];
  return out;
}

QByteArray vectorBytes(const Vector& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(float)));
}

Vector vectorFromBytes(const QByteArray& bytes) {
  Vector out(size_t(bytes.size()) / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
  return out;
}

}  // namespace quen
