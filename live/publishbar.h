#pragma once
// The status bar of the finish-entry window while results are published:
// it owns the results server, says the address a phone types and opens the
// QR code of that address ("Codice QR") for the noticeboard.

#include <QDialog>
#include <QStatusBar>
#include <memory>

#include "live/resultsserver.h"
#include "ui/appcontext.h"
#include "ui/resultspublisher.h"

class QLabel;
class QPushButton;

namespace cm::live {

class PublishBar : public QStatusBar, public ui::ResultsPublisher {
  Q_OBJECT

 public:
  // REQUIRES: ctx outlives the bar.
  explicit PublishBar(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~PublishBar() override;

  // Starts the server on every address of this computer, at the port of the
  // settings file, with featuredRace among the races of the day; or stops
  // it. A server that cannot start is told to the user. True when running
  // afterwards.
  bool Publish(bool on, long long featuredRace, QWidget* asker = nullptr) override;
  bool IsPublishing() const override { return m_server && m_server->IsRunning(); }
  void SetFeaturedRace(long long idGara) override;
  QStatusBar* Bar() override { return this; }
  // The address shown ("" when not publishing).
  QString Address() const override { return m_address; }
  quint16 Port() const { return m_server ? m_server->Port() : 0; }

  void OnShowQr();
  void ShowQr(QWidget* parent) override;

  QLabel* m_addressLabel;
  QPushButton* m_qrButton;  // Codice QR

 private:
  ui::AppContext& m_ctx;
  std::unique_ptr<ResultsServer> m_server;
  QString m_address;
};

// The QR code of the address, large, with the address under it, and a PDF
// of both for the noticeboard ("Salva PDF": PDF/Arrivi/RisultatiInRete.pdf).
class QrCard : public QDialog {
  Q_OBJECT

 public:
  QrCard(ui::AppContext& ctx, const QString& address, QWidget* parent = nullptr);

  // Writes the PDF (through a temporary file); tells the user where, or why not.
  void OnSavePdf();
  // The PDF's path, relative to the program folder.
  static QString PdfFile();

  QLabel* m_qrLabel;
  QLabel* m_addressLabel;
  QPushButton* m_pdfButton;  // Salva PDF

 private:
  ui::AppContext& m_ctx;
  QString m_address;
};

}  // namespace cm::live
