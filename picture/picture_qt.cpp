// The picture loader's entries for names and bytes as Qt has them.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "picture/picture.h"

Picture loadPicture(const QString& path, QSize metafileBox) {
  return loadPicture(std::filesystem::path(QFile::encodeName(path).toStdString()), metafileBox);
}

Picture pictureFromBytes(const QByteArray& bytes, const QString& kind, QSize metafileBox) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  return pictureFromBytes(std::span<const std::uint8_t>(data, std::size_t(bytes.size())),
                          kind.toStdString(), metafileBox);
}
