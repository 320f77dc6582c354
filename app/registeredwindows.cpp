#include "app/registeredwindows.h"

#include "trophies/gestionetrofei.h"
#include "trophies/ttrofei.h"
#include "ui/windowregistry.h"

namespace cm {

namespace {

template <class Window>
ui::WindowRegistry::Opener Modal() {
  return [](ui::AppContext& ctx, QWidget* parent) {
    Window dlg(ctx, parent);
    dlg.exec();
  };
}

}  // namespace

void RegisterWindows(ui::WindowRegistry& registry) {
  registry.Register("TTrofei", Modal<TTrofei>());
  registry.Register("GestioneTrofei", Modal<GestioneTrofei>());
}

}  // namespace cm
