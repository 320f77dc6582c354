#include "live/qrcode.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace cm::live {

QrSymbol EncodeQr(const QString& text) {
  QrSymbol out;
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty()) return out;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return out;
  out.side = code->width;
  out.modules.resize(static_cast<size_t>(out.side) * out.side);
  for (size_t i = 0; i < out.modules.size(); ++i) out.modules[i] = (code->data[i] & 1) != 0;
  return out;
}

QImage QrImage(const QString& text, int moduleSize) {
  const QrSymbol symbol = EncodeQr(text);
  if (symbol.side == 0 || moduleSize < 1) return {};
  constexpr int kQuiet = 4;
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
