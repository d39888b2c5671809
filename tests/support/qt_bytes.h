#pragma once
// Bytes built for a test, as the QByteArray a Qt reader takes.
#include <QByteArray>
#include <cstdint>
#include <vector>

inline QByteArray qbytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
