#include "registry/recipients.h"

#include "archive/dbf.h"

namespace cm {

namespace {

// The address of rec without surrounding blanks, and the comma after it.
void AddAddress(const Field& email, std::string_view rec, std::string* list) {
  Value v = DecodeField(email, rec);
  std::string_view address = v.type() == Value::Type::kText ? std::string_view(v.text()) : std::string_view();
  while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
  while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
  *list += address;
  *list += ',';
}

}  // namespace

std::string AllAthletesRecipients(Dataset& atleti) {
  std::string list;
  Table* table = atleti.table();
  const Field* email = atleti.IsOpen() ? atleti.FindField("EMAIL") : nullptr;
  if (!table || !email) return list;
  (void)table->Refresh();
  (void)table->Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] != kDeleted) AddAddress(*email, rec, &list);
    return true;
  });
  return list;
}

std::string RecipientsInViewOrder(Dataset& view) {
  std::string list;
  Table* table = view.table();
  const Field* email = view.IsOpen() ? view.FindField("EMAIL") : nullptr;
  if (!table || !email) return list;
  // VisibleRecords reads the table's count afresh and places what was
  // appended meanwhile in the view's orders.
  std::string rec;
  for (uint32_t r : view.VisibleRecords())
    if (table->ReadRecord(r, &rec).ok() && rec[0] != kDeleted) AddAddress(*email, rec, &list);
  return list;
}

}  // namespace cm
