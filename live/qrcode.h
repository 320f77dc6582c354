#pragma once
// The QR code of the results address, for the noticeboard: libqrencode's
// symbol drawn as a picture.

#include <QImage>
#include <QString>
#include <vector>

namespace cm::live {

// The symbol of text (UTF-8, error correction M): side x side modules,
// row by row, true for a dark module. Empty (side 0) when the text cannot be
// encoded, with the reason in problem, in Italian for the user.
struct QrSymbol {
  int side = 0;
  std::vector<bool> modules;
  QString problem;
  bool Dark(int x, int y) const { return modules[static_cast<size_t>(y) * side + x]; }
};
QrSymbol EncodeQr(const QString& text);

// The symbol drawn black on white, moduleSize pixels a module, with the
// four-module quiet zone readers need around it. Null when it cannot be encoded.
QImage QrImage(const QString& text, int moduleSize);

}  // namespace cm::live
