/*
 * Turns the publishing of live results on and off from the status bar and shows the address as a
 * QR card. PublishBar creates the ResultsServer on the first Publish(true) and keeps it
 * afterwards. It fills m_address, the label and the QR button only once Start succeeds, and
 * turning off stops the server and clears all three. ShowQr opens a modal QrCard only while
 * publishing, passing it the address of that moment. The card encodes the address once for the
 * screen and again when its PDF is saved.
 */
#include "live/publishbar.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInterface>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "live/qrcode.h"
#include "ui/messages.h"
#include "ui/widgets.h"

namespace cm::live {

PublishBar::PublishBar(ui::AppContext& ctx, QWidget* parent) : QStatusBar(parent), m_ctx(ctx) {
  setObjectName(QStringLiteral("publishBar"));
  m_addressLabel = new QLabel(this);
  m_addressLabel->setObjectName(QStringLiteral("addressLabel"));
  m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = m_addressLabel->font();
  bold.setBold(true);
  m_addressLabel->setFont(bold);
  m_qrButton = ui::NamedButton(this, "qrButton", QStringLiteral("Codice QR"));
  addWidget(m_addressLabel, 1);
  addPermanentWidget(m_qrButton);
  // Hidden until Publish succeeds; ShowQr also checks IsPublishing, so the card never opens on an
  // empty address.
  m_qrButton->setVisible(false);
  connect(m_qrButton, &QPushButton::clicked, this, [this] { OnShowQr(); });
}

PublishBar::~PublishBar() = default;

bool PublishBar::Publish(bool on, long long featuredRace, QWidget* asker) {
  // Stopping clears the address so Address() gives "" again; the server object stays and is
  // started again by the next Publish(true).
  if (!on) {
    if (m_server) m_server->Stop();
    m_address.clear();
    m_addressLabel->clear();
    m_qrButton->setVisible(false);
    return false;
  }
  // Already running: featuredRace is ignored here, and only SetFeaturedRace changes it.
  if (IsPublishing()) return true;
  if (!m_server) m_server = std::make_unique<ResultsServer>(m_ctx.programDir, *m_ctx.clock);
  m_server->SetFeaturedRace(featuredRace);
  // A port missing from the settings or outside 1..65535 becomes the default port
  // (ConfiguredPort).
  const quint16 port = ConfiguredPort(m_ctx.ProgramPath("Corrimeta.Ini"));
  Status st = m_server->Start(QHostAddress::Any, port);
  if (!st.ok()) {
    // asker is the window that asked to publish; without one the alert goes to the bar's parent.
    m_ctx.messages->Alert(asker ? asker : parentWidget(),
                          QStringLiteral("Impossibile pubblicare i risultati sulla porta %1:\n%2")
                              .arg(port)
                              .arg(QString::fromStdString(st.message())));
    return false;
  }
  // The first non-loopback, non-link-local IPv4 address, else a link-local one, else localhost,
  // with the port the server reports after Start; port 80 is left out of the text.
  m_address = AddressText(PreferredAddress(QNetworkInterface::allAddresses()), m_server->Port());
  m_addressLabel->setText(QStringLiteral("Risultati pubblicati su %1").arg(m_address));
  m_qrButton->setVisible(true);
  return true;
}

void PublishBar::SetFeaturedRace(long long idGara) {
  if (m_server) m_server->SetFeaturedRace(idGara);
}

void PublishBar::OnShowQr() { ShowQr(parentWidget()); }

void PublishBar::ShowQr(QWidget* parent) {
  if (!IsPublishing()) return;
  QrCard card(m_ctx, m_address, parent);
  // exec blocks until the card is closed; the card lives on this stack and goes with the call.
  card.exec();
}

QString QrCard::PdfFile() { return QStringLiteral("PDF/Arrivi/RisultatiInRete.pdf"); }

QrCard::QrCard(ui::AppContext& ctx, const QString& address, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_address(address) {
  setWindowTitle(QStringLiteral("Risultati in rete"));
  m_qrLabel = new QLabel(this);
  m_qrLabel->setObjectName(QStringLiteral("qrLabel"));
  m_qrLabel->setAlignment(Qt::AlignCenter);
  // 10 pixels a module plus the four-module quiet zone: a 25-module symbol gives (25 + 8) * 10 =
  // 330 pixels a side.
  const QImage qr = QrImage(address, 10);
  // QrImage gives only a null image, so EncodeQr is asked again for the reason.
  if (qr.isNull())
    m_qrLabel->setText(QStringLiteral("Codice QR non disponibile: %1.").arg(EncodeQr(address).problem));
  else
    m_qrLabel->setPixmap(QPixmap::fromImage(qr));
  m_addressLabel = new QLabel(address, this);
  m_addressLabel->setObjectName(QStringLiteral("addressLabel"));
  m_addressLabel->setAlignment(Qt::AlignCenter);
  m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont big = m_addressLabel->font();
  big.setPointSize(big.pointSize() + 8);
  big.setBold(true);
  m_addressLabel->setFont(big);
  auto* hint = new QLabel(QStringLiteral("Inquadra il codice con il telefono, oppure scrivi l'indirizzo nel browser.\n"
                                         "Il telefono deve essere collegato alla stessa rete Wi-Fi."),
                          this);
  hint->setAlignment(Qt::AlignCenter);
  m_pdfButton = ui::NamedButton(this, "pdfButton", QStringLiteral("Salva PDF"));
  auto* close = ui::NamedButton(this, "closeButton", QStringLiteral("Chiudi"));
  connect(m_pdfButton, &QPushButton::clicked, this, [this] { OnSavePdf(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_pdfButton);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_qrLabel);
  layout->addWidget(m_addressLabel);
  layout->addWidget(hint);
  layout->addLayout(buttons);
}

void QrCard::OnSavePdf() {
  // A sheet without its code would send people to a noticeboard with
  // nothing to scan: nothing is written then.
  const QrSymbol qr = EncodeQr(m_address);
  if (qr.side == 0) {
    m_ctx.messages->Alert(this, QStringLiteral("PDF non salvato: il codice QR non si può comporre (%1).").arg(qr.problem));
    return;
  }
  // mkpath creates PDF/Arrivi under the program folder when missing; QSaveFile writes to a
  // temporary file and replaces the target only on commit.
  const QString path = QDir(QString::fromStdString(m_ctx.programDir)).filePath(PdfFile());
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    QPdfWriter pdf(&file);
    pdf.setTitle(QStringLiteral("Risultati in rete"));
    pdf.setCreator(QStringLiteral("Corrimeta"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    QPainter p;
    ok = p.begin(&pdf);
    if (ok) {
      // A4 at 300 dpi: the code about 14 cm wide, the address under it.
      const QRect page = p.viewport();
      QFont title(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
      p.setFont(title);
      p.drawText(QRect(0, 150, page.width(), 200), Qt::AlignCenter, QStringLiteral("Risultati in diretta"));
      // Drawn module by module: sharp at any printer's resolution.
      const int side = 1650;
      // Integer module size that fits the symbol and its quiet zone in side: for 25 modules, 1650
      // / 33 = 50 pixels, so the code itself is 1250 pixels wide.
      const int module = side / (qr.side + 8);
      const int left = (page.width() - module * qr.side) / 2;
      // The band starts at 420; the symbol begins four modules lower, where the quiet zone ends.
      const int top = 420 + 4 * module;
      for (int y = 0; y < qr.side; ++y)
        for (int x = 0; x < qr.side; ++x)
          if (qr.Dark(x, y)) p.fillRect(left + x * module, top + y * module, module, module, Qt::black);
      QFont address(QStringLiteral("DejaVu Sans"), 24, QFont::Bold);
      p.setFont(address);
      // Placed from the full reserved square (420 + side), not from the drawn symbol, so the text
      // keeps its place whatever the symbol's size.
      p.drawText(QRect(0, 420 + side + 60, page.width(), 200), Qt::AlignCenter, m_address);
      QFont hint(QStringLiteral("DejaVu Sans"), 14);
      p.setFont(hint);
      p.drawText(QRect(100, 420 + side + 300, page.width() - 200, 300), Qt::AlignCenter | Qt::TextWordWrap,
                 QStringLiteral("Inquadra il codice con il telefono, oppure scrivi l'indirizzo nel browser. "
                                "Il telefono deve essere collegato alla rete Wi-Fi dell'organizzazione."));
      ok = p.end();
    }
    // Commits only when painting began and ended well; otherwise the temporary file is discarded
    // and any earlier PDF stays as it was.
    ok = ok && file.commit();
  }
  if (!ok) {
    m_ctx.messages->Alert(this, QStringLiteral("PDF non salvato: ") + path + QStringLiteral("\n") + file.errorString());
    return;
  }
  // Tells the relative path; the failure alert above gives the full one.
  m_ctx.messages->Info(this, QStringLiteral("PDF salvato: ") + PdfFile());
}

}  // namespace cm::live
