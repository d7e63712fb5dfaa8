#pragma once
// Sentence vectors: 32-bit floats, compared by cosine, stored as their raw
// bytes in the machine's byte order. Any thread.

#include <QByteArray>

#include <vector>

namespace quen {

using Vector = std::vector<float>;

// dot / (sqrt(|a|² · |b|²) + 1e-9), in one pass and in 32-bit floats; -1
// when the lengths differ, 0 when both are empty.
float cosine(const Vector& a, const Vector& b);

// a - b element by element when both have the same length, else a.
Vector centred(const Vector& a, const Vector* mean);

QByteArray vectorBytes(const Vector& v);
// Four bytes per element; a remainder is ignored (fewer than 4 bytes: empty).
Vector vectorFromBytes(const QByteArray& bytes);

}  // namespace quen
