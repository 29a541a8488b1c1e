#include "components/svg/self_contained_svg.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

namespace tandrel::studio {
namespace {

// How deep data: images holding SVG may hold SVG again.
constexpr int kSvgNestedImageDepth = 4;

[[nodiscard]] bool isGzip(QByteArrayView bytes) {
  return bytes.size() >= 2 && quint8(bytes[0]) == 0x1f && quint8(bytes[1]) == 0x8b;
}

std::optional<QByteArray> gunzip(QByteArrayView packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = uInt(packed.size());
  QByteArray out;
  int status = Z_OK;
  while (status == Z_OK) {
    if (out.size() >= kSvgMaxBytes) break;
    const qsizetype at = out.size();
    out.resize(std::min(kSvgMaxBytes, at + qsizetype(64 * 1024)));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    stream.avail_out = uInt(out.size() - at);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - qsizetype(stream.avail_out));
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Whether an image reader could take `bytes` for SVG: gzip, or text that
// starts with a tag (the reader's own test is narrower).
[[nodiscard]] bool mayReadAsSvg(QByteArrayView bytes) {
  if (isGzip(bytes)) return true;
  qsizetype at = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  return at < bytes.size() && bytes[at] == '<';
}

[[nodiscard]] QStringView localName(QStringView qualifiedName) {
  const qsizetype colon = qualifiedName.indexOf(u':');
  return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

std::optional<QByteArray> cleanSvg(const QByteArray& svg, int depth);

// The reference of an <image> as the document may keep it: a data: URL
// (with SVG content made self-contained), none for anything else. The
// renderer decodes the base64 after the last "base64," as a picture of any
// format.
std::optional<QString> selfContainedReference(const QString& reference, int depth) {
  if (!reference.startsWith(QLatin1String("data:"))) return std::nullopt;
  const qsizetype base64 = reference.lastIndexOf(QLatin1String("base64,"));
  if (base64 < 0) return reference;
  const QByteArray content = QByteArray::fromBase64(reference.mid(base64 + 7).toLatin1());
  if (!mayReadAsSvg(content)) return reference;
  if (depth >= kSvgNestedImageDepth) return std::nullopt;
  const auto inner = cleanSvg(content, depth + 1);
  if (!inner) return std::nullopt;
  return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(inner->toBase64());
}

std::optional<QByteArray> cleanSvg(const QByteArray& svg, int depth) {
  if (isGzip(svg)) {
    const auto unpacked = gunzip(svg);
    // Packed once, not again (a packed text may unpack to itself).
    if (!unpacked || isGzip(*unpacked)) return std::nullopt;
    return cleanSvg(*unpacked, depth);
  }
  if (svg.size() > kSvgMaxBytes) return std::nullopt;

  QXmlStreamReader reader(svg);
  // Names and namespace declarations are copied as written.
  reader.setNamespaceProcessing(false);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  // Inside an element that is left out, how deep.
  int skipped = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
      case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
      case QXmlStreamReader::StartElement: {
        if (skipped > 0) {
          ++skipped;
          break;
        }
        const QString name = reader.qualifiedName().toString();
        const bool image = localName(name) == QLatin1String("image");
        QXmlStreamAttributes attributes;
        bool keep = true;
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          QString value = attribute.value().toString();
          if (image && localName(attribute.qualifiedName()) == QLatin1String("href")) {
            const auto reference = selfContainedReference(value, depth);
            if (!reference) {
              keep = false;
              break;
            }
            value = *reference;
          }
          attributes.append(attribute.qualifiedName().toString(), value);
        }
        if (!keep) {
          skipped = 1;
          break;
        }
        writer.writeStartElement(name);
        writer.writeAttributes(attributes);
        break;
      }
      case QXmlStreamReader::EndElement:
        if (skipped > 0) {
          --skipped;
        } else {
          writer.writeEndElement();
        }
        break;
      case QXmlStreamReader::Characters:
        if (skipped > 0) break;
        if (reader.isCDATA()) {
          writer.writeCDATA(reader.text().toString());
        } else {
          writer.writeCharacters(reader.text().toString());
        }
        break;
      // Style sheets named by processing instructions are read from disk;
      // the rest says nothing the picture shows.
      case QXmlStreamReader::ProcessingInstruction:
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::NoToken:
      case QXmlStreamReader::Invalid: break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<QByteArray> selfContainedSvg(const QByteArray& svg) { return cleanSvg(svg, 0); }

std::optional<QByteArray> selfContainedImage(const QByteArray& bytes) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format != "svg" && format != "svgz") return bytes;
  return selfContainedSvg(bytes);
}

}  // namespace tandrel::studio
