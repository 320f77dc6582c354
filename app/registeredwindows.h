#pragma once
// The windows the shell registers at start-up for the rooms that open them
// by name (ui/windowregistry.h): the trophy standings (TTrofei) and the
// trophy list (GestioneTrofei), opened from the race list and the race editor;
// and the live-results bar of the finish-entry window.

namespace cm::ui {
class WindowRegistry;
}

namespace cm {

void RegisterWindows(ui::WindowRegistry& registry);

}  // namespace cm
