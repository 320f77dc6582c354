#include "reporting/reportdocuments.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QUrl>
#include <vector>

#include "reporting/preparedreport.h"

namespace cm::report {

namespace {

const QString kScheme = QStringLiteral("cmimg");

QString Unescape(QString s) {
  s.replace(QLatin1String("&quot;"), QLatin1String("\""));
  s.replace(QLatin1String("&#39;"), QLatin1String("'"));
  s.replace(QLatin1String("&apos;"), QLatin1String("'"));
  s.replace(QLatin1String("&lt;"), QLatin1String("<"));
  s.replace(QLatin1String("&gt;"), QLatin1String(">"));
  s.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return s;
}

}  // namespace

// The document the others are copied from. It is their parent too: a
// document's own loadResource hands a resource it does not hold to its
// parent's, and reads no file when that parent is a document.
class ReportDocuments::Prototype : public QTextDocument {
 public:
  explicit Prototype(std::shared_ptr<ImageStore> images) : m_images(std::move(images)) {}

  // html with every picture attribute naming "cmimg:<n>", n indexing the
  // paths kept here for all the documents.
  QString PointPicturesHere(const QString& html) {
    static const QRegularExpression kPicture(
        QStringLiteral(R"re((<(?:img|table|td|th|body)\b[^>]*?\b(?:src|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = kPicture.globalMatch(html);
    if (!it.hasNext()) return html;
    while (it.hasNext()) {
      const auto m = it.next();
      out += QStringView(html).mid(last, m.capturedStart() - last);
      const QString path = Unescape(m.capturedLength(2) ? m.captured(2) : m.captured(3));
      out += m.captured(1) + QStringLiteral("\"%1:%2\"").arg(kScheme).arg(m_paths.size());
      m_paths.push_back(path);
      last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
  }

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    // Nothing but the store's pictures: no file, no network, no resource a
    // document would find by itself.
    if (type != QTextDocument::ImageResource || name.scheme() != kScheme) return {};
    bool ok = false;
    const qsizetype n = name.path().toLongLong(&ok);
    if (!m_images || !ok || n < 0 || n >= qsizetype(m_paths.size())) return QVariant(ImageStore::EmptyFrame());
    return QVariant(m_images->Load(m_paths[n]));
  }

 private:
  std::shared_ptr<ImageStore> m_images;
  std::vector<QString> m_paths;
};

ReportDocuments::ReportDocuments(QPaintDevice* layoutDevice, const QString& css, std::shared_ptr<ImageStore> images)
    : m_device(layoutDevice), m_prototype(std::make_unique<Prototype>(std::move(images))) {
  m_prototype->setDefaultStyleSheet(css);
  ++m_parses;
}

ReportDocuments::~ReportDocuments() = default;

std::unique_ptr<QTextDocument> ReportDocuments::Make(const QString& html) {
  // The copy takes the parsed style sheet; the rest is set here, as a copy
  // does not keep all of it (the margin, for one, is lost when the markup is
  // set).
  std::unique_ptr<QTextDocument> doc(m_prototype->clone(m_prototype.get()));
  doc->documentLayout()->setPaintDevice(m_device);
  doc->setDocumentMargin(0);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(10);
  doc->setDefaultFont(font);
  doc->setHtml(m_prototype->PointPicturesHere(html));
  return doc;
}

}  // namespace cm::report
