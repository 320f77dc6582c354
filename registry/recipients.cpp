#include "registry/recipients.h"

#include "archive/dbf.h"

namespace cm {

std::string AllAthletesRecipients(Dataset& atleti) {
  std::string list;
  Table* table = atleti.table();
  const Field* email = atleti.IsOpen() ? atleti.FindField("EMAIL") : nullptr;
  if (!table || !email) return list;
  (void)table->Refresh();
  (void)table->Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] == kDeleted) return true;
    Value v = DecodeField(*email, rec);
    std::string_view address = v.type() == Value::Type::kText ? std::string_view(v.text()) : std::string_view();
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
    list += address;
    list += ',';
    return true;
  });
  return list;
}

}  // namespace cm
