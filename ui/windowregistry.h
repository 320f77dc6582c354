#pragma once
// Windows that one room opens from another room's window, by name, without
// including it: the race list opens the trophy standings and the trophy
// list, the race editor the trophy list. The program's shell registers the
// windows at start-up (app/registeredwindows.h); a window asks for one by
// its class name. So the rooms point only down (windows -> logic ->
// archive), never at each other's windows. The finish-entry window's
// live-results bar comes the same way (SetPublisherMaker).

#include <functional>
#include <map>
#include <string>
#include <string_view>

class QWidget;

namespace cm::ui {

struct AppContext;
class ResultsPublisher;

class WindowRegistry {
 public:
  // Opens the window modally over parent and returns when it is closed.
  using Opener = std::function<void(AppContext& ctx, QWidget* parent)>;

  // Registers (or replaces) the window called name.
  void Register(std::string name, Opener open);
  // Opens the window called name; false when none is registered.
  bool Open(std::string_view name, AppContext& ctx, QWidget* parent) const;
  bool Has(std::string_view name) const;

  // Makes the live-results publisher of a finish-entry window, its bar a
  // child of parent (which owns both).
  using PublisherMaker = std::function<ResultsPublisher*(AppContext& ctx, QWidget* parent)>;
  void SetPublisherMaker(PublisherMaker make) { m_makePublisher = std::move(make); }
  ResultsPublisher* MakePublisher(AppContext& ctx, QWidget* parent) const;
  // The program's one publisher, owned by the main window (null while there
  // is none). The owner clears it before it goes.
  void SetPublisher(ResultsPublisher* publisher) { m_publisher = publisher; }
  ResultsPublisher* Publisher() const { return m_publisher; }

 private:
  std::map<std::string, Opener, std::less<>> m_openers;
  PublisherMaker m_makePublisher;
  ResultsPublisher* m_publisher = nullptr;
};

// Opens the window called name through ctx's registry; false (nothing is
// opened) when the context has no registry or the registry no such window.
bool OpenWindow(std::string_view name, AppContext& ctx, QWidget* parent);
// The live-results publisher for parent through ctx's registry; null when
// the context has no registry or the registry no maker.
ResultsPublisher* MakeResultsPublisher(AppContext& ctx, QWidget* parent);
// The program's publisher through ctx's registry; null without one.
ResultsPublisher* ProgramPublisher(AppContext& ctx);

}  // namespace cm::ui
