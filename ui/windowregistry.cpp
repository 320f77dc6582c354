/*
 * Keeps openers by name and the publisher maker. The free functions reach them through ctx.windows
 * and give false or null when the context has no registry.
 */
#include "ui/windowregistry.h"

#include "ui/appcontext.h"

namespace cm::ui {

void WindowRegistry::Register(std::string name, Opener open) { m_openers[std::move(name)] = std::move(open); }

bool WindowRegistry::Open(std::string_view name, AppContext& ctx, QWidget* parent) const {
  auto it = m_openers.find(name);
  // A name registered with an empty Opener still counts for Has(), but Open() returns false
  // without calling it.
  if (it == m_openers.end() || !it->second) return false;
  it->second(ctx, parent);
  return true;
}

bool WindowRegistry::Has(std::string_view name) const { return m_openers.find(name) != m_openers.end(); }

ResultsPublisher* WindowRegistry::MakePublisher(AppContext& ctx, QWidget* parent) const {
  return m_makePublisher ? m_makePublisher(ctx, parent) : nullptr;
}

bool OpenWindow(std::string_view name, AppContext& ctx, QWidget* parent) {
  // With no registry, Open is never called and the result is false.
  return ctx.windows && ctx.windows->Open(name, ctx, parent);
}

ResultsPublisher* MakeResultsPublisher(AppContext& ctx, QWidget* parent) {
  return ctx.windows ? ctx.windows->MakePublisher(ctx, parent) : nullptr;
}

ResultsPublisher* ProgramPublisher(AppContext& ctx) { return ctx.windows ? ctx.windows->Publisher() : nullptr; }

}  // namespace cm::ui
