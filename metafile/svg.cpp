#include "metafile/svg.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtGlobal>

#include "image/user_error.h"

namespace {

// XML 1.0 allows tab, line feed and carriage return below 0x20, nothing else.
QByteArray withoutControlCharacters(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') out.append(c);
  }
  return out;
}

bool isLocalLink(QStringView value) {
  const QStringView v = value.trimmed();
  return v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

bool isLink(const QXmlStreamAttribute& attribute) {
  return attribute.name() == u"href";
}

// An <image> whose link points outside the document: with the link gone it
// would draw nothing, so the whole element goes.
bool isOutsideImage(const QXmlStreamReader& in) {
  if (in.name() != u"image") return false;
  const QXmlStreamAttributes attributes = in.attributes();
  for (const QXmlStreamAttribute& a : attributes) {
    if (isLink(a) && !isLocalLink(a.value())) return true;
  }
  return false;
}

void copyStartElement(const QXmlStreamReader& in, QXmlStreamWriter& out, const QString& family) {
  out.writeStartElement(in.qualifiedName().toString());
  for (const QXmlStreamNamespaceDeclaration& ns : in.namespaceDeclarations()) {
    const QString name = ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                               : QStringLiteral("xmlns:") + ns.prefix().toString();
    out.writeAttribute(name, ns.namespaceUri().toString());
  }
  for (const QXmlStreamAttribute& a : in.attributes()) {
    if (isLink(a) && !isLocalLink(a.value())) continue;
    if (!family.isEmpty() && a.name() == u"font-family") {
      out.writeAttribute(a.qualifiedName().toString(), family);
      continue;
    }
    out.writeAttribute(a.qualifiedName().toString(), a.value().toString());
  }
}

// Drops Qt's warnings while it reads and draws converter output (Qt SVG's own,
// and the font and painter warnings odd sizes in a drawing cause); critical and
// fatal messages still go to whatever handler was installed before.
class QuietQtWarnings {
 public:
  QuietQtWarnings() { previous_ = qInstallMessageHandler(&QuietQtWarnings::handle); }
  ~QuietQtWarnings() { qInstallMessageHandler(previous_); }
  QuietQtWarnings(const QuietQtWarnings&) = delete;
  QuietQtWarnings& operator=(const QuietQtWarnings&) = delete;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    if (previous_) previous_(type, context, message);
  }
  static inline QtMessageHandler previous_ = nullptr;
};

bool isText(const QXmlStreamReader& in) {
  const QStringView name = in.name();
  return name == u"text" || name == u"tspan" || name == u"textPath" || name == u"tref";
}

}  // namespace

QByteArray sanitizeSvg(const QByteArray& svg, int maxElements, bool keepText,
                       const QString& textFamily) {
  QXmlStreamReader in(withoutControlCharacters(svg));
  QByteArray clean;
  QXmlStreamWriter out(&clean);
  out.writeStartDocument();
  int skipped = 0;  // depth inside a dropped element
  int elements = 0;
  bool copied = false;
  while (!in.atEnd() && !in.hasError()) {
    switch (in.readNext()) {
      case QXmlStreamReader::StartElement:
        if (++elements > maxElements) return {};
        if (skipped > 0 || isOutsideImage(in) || (!keepText && isText(in))) {
          ++skipped;
        } else {
          copyStartElement(in, out, textFamily);
          copied = true;
        }
        break;
      case QXmlStreamReader::EndElement:
        if (skipped > 0) --skipped;
        else out.writeEndElement();
        break;
      case QXmlStreamReader::Characters:
        if (skipped > 0) break;
        if (in.isCDATA()) out.writeCDATA(in.text().toString());
        else out.writeCharacters(in.text().toString());
        break;
      default:  // document type, entity references, processing instructions, comments
        break;
    }
  }
  out.writeEndDocument();  // closes whatever an error left open
  return copied ? clean : QByteArray();
}

QImage renderSvgOnWhite(const QByteArray& svg, QSize canvas, QPointF at, double scale) {
  const QuietQtWarnings quiet;
  QSvgRenderer renderer;
  if (!renderer.load(svg)) throw UserError("Metafile is not valid");
  QImage image(canvas, QImage::Format_RGB32);
  if (image.isNull()) throw UserError("Metafile is not valid");
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  const QRectF box = renderer.viewBoxF();
  renderer.render(&painter, QRectF(at, box.size()));
  painter.end();
  return image;
}
