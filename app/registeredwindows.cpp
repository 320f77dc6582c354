/*
 * Registers the two trophy windows by name, each through Modal, and the maker of the live-results
 * publisher, a PublishBar built on the given parent.
 */
#include "app/registeredwindows.h"

#include "live/publishbar.h"
#include "trophies/gestionetrofei.h"
#include "trophies/ttrofei.h"
#include "ui/windowregistry.h"

namespace cm {

namespace {

template <class Window>
ui::WindowRegistry::Opener Modal() {
  // The dialog lives on the stack only while exec runs.
  return [](ui::AppContext& ctx, QWidget* parent) {
    Window dlg(ctx, parent);
    dlg.exec();
  };
}

}  // namespace

void RegisterWindows(ui::WindowRegistry& registry) {
  registry.Register("TTrofei", Modal<TTrofei>());
  registry.Register("GestioneTrofei", Modal<GestioneTrofei>());
  registry.SetPublisherMaker(
      [](ui::AppContext& ctx, QWidget* parent) -> ui::ResultsPublisher* { return new live::PublishBar(ctx, parent); });
}

}  // namespace cm
