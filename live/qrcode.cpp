/*
 * Encodes a text as a QR symbol through libqrencode and draws it as an image. EncodeQr copies the
 * library's module bytes into a plain grid of booleans and turns a failure into a reason for the
 * user. QrImage encodes again and paints that grid black on white inside a quiet zone.
 */
#include "live/qrcode.h"

#include <qrencode.h>

#include <QPainter>
#include <cerrno>
#include <cstring>
#include <memory>

namespace cm::live {

QrSymbol EncodeQr(const QString& text) {
  QrSymbol out;
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty()) {
    out.problem = QStringLiteral("nessun indirizzo");
    return out;
  }
  // Cleared first, so a failure that sets no errno is told apart from an earlier value.
  errno = 0;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code || code->width <= 0) {
    // libqrencode tells why through errno: ERANGE when the text does not fit
    // in the largest symbol.
    const int error = errno;
    if (error == ERANGE)
      out.problem = QStringLiteral("indirizzo troppo lungo per un codice QR");
    else if (error != 0)
      out.problem = QStringLiteral("errore del codificatore: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    else
      out.problem = QStringLiteral("il codificatore non ha dato alcun simbolo");
    return out;
  }
  out.side = code->width;
  out.modules.resize(static_cast<size_t>(out.side) * out.side);
  // libqrencode keeps other flags in the higher bits of each byte; bit 0 alone says dark.
  for (size_t i = 0; i < out.modules.size(); ++i) out.modules[i] = (code->data[i] & 1) != 0;
  return out;
}

QImage QrImage(const QString& text, int moduleSize) {
  const QrSymbol symbol = EncodeQr(text);
  if (symbol.side == 0 || moduleSize < 1) return {};
  constexpr int kQuiet = 4;
  // E.g. 21 modules at 10 pixels: (21 + 8) * 10 = 290 pixels a side.
  const int side = (symbol.side + 2 * kQuiet) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  for (int y = 0; y < symbol.side; ++y)
    for (int x = 0; x < symbol.side; ++x)
      if (symbol.Dark(x, y))
        p.fillRect((x + kQuiet) * moduleSize, (y + kQuiet) * moduleSize, moduleSize, moduleSize, Qt::black);
  return image;
}

}  // namespace cm::live
