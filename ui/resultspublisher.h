#pragma once
// The live results on the local network as the windows see them, without
// knowing the room that serves them: publishing on and off, the address a
// phone types, its QR code, the race the pages open on. The program's shell
// registers the maker (WindowRegistry::SetPublisherMaker) and makes one
// publisher for the whole program, owned by the main window ("Risultati in
// rete") and found through WindowRegistry::Publisher(): the pages stay up
// whichever window opens or closes. A window whose context has none has
// nothing to publish.

#include <QString>

class QStatusBar;
class QWidget;

namespace cm::ui {

class ResultsPublisher {
 public:
  virtual ~ResultsPublisher() = default;
  // The bar, a child of the parent the publisher was made with (which owns
  // it, and with it this publisher).
  virtual QStatusBar* Bar() = 0;
  // Starts or stops publishing, with featuredRace among the races of the
  // day; a failure to start is told to the user over asker (the bar's
  // parent when null). True when publishing afterwards.
  virtual bool Publish(bool on, long long featuredRace, QWidget* asker = nullptr) = 0;
  virtual void SetFeaturedRace(long long idGara) = 0;
  virtual bool IsPublishing() const = 0;
  // The address a phone types ("" when not publishing).
  virtual QString Address() const = 0;
  // The QR code of the address, for the noticeboard, over parent.
  virtual void ShowQr(QWidget* parent) = 0;
};

}  // namespace cm::ui
