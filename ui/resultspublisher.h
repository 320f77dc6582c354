#pragma once
// What the finish-entry window asks of the live results it publishes, without
// knowing the room that serves them: a status bar to show (the address, the
// QR code), publishing on and off, the race the pages open on. The program's
// shell registers the maker (WindowRegistry::SetPublisherMaker); a window
// whose context has none has nothing to publish.

class QStatusBar;

namespace cm::ui {

class ResultsPublisher {
 public:
  virtual ~ResultsPublisher() = default;
  // The bar, a child of the parent the publisher was made with (which owns
  // it, and with it this publisher).
  virtual QStatusBar* Bar() = 0;
  // Starts or stops publishing, with featuredRace among the races of the
  // day; a failure to start is told to the user. True when publishing afterwards.
  virtual bool Publish(bool on, long long featuredRace) = 0;
  virtual void SetFeaturedRace(long long idGara) = 0;
};

}  // namespace cm::ui
