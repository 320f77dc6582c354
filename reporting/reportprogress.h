#pragma once
// Progress of one print action: the stage it is in and the pages done so
// far, and the user's request to stop. The print action asks at every stage
// and after every page; once Step has returned false the action stops, shows
// no preview and writes no PDF copy, and the windows' views are left as they
// were (the action only ever reads them).

#include <QString>

namespace cm::report {

class ReportProgress {
 public:
  virtual ~ReportProgress() = default;
  // The stage (its text for the user) and the pages done in it (0: none
  // yet). False once the user has asked to stop; true otherwise.
  virtual bool Step(const QString& stage, int pages) = 0;
  // Whether the user has asked to stop.
  virtual bool Cancelled() const = 0;
  // The window showing progress steps aside (before the preview window
  // opens); the next Step starts counting the wait again.
  virtual void Pause() {}
};

// The stages' texts.
inline QString StageReading() { return QStringLiteral("Lettura dei dati"); }
inline QString StageLayout() { return QStringLiteral("Impaginazione"); }
inline QString StagePreview() { return QStringLiteral("Preparazione dell'anteprima"); }
inline QString StagePdf() { return QStringLiteral("Scrittura della copia PDF"); }

// Whether progress (which may be null) has been asked to stop.
inline bool Stopped(const ReportProgress* progress) { return progress && progress->Cancelled(); }

}  // namespace cm::report
