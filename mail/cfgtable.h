#pragma once
// The table cfg (cfg.dbf in the program folder), the working copy of
// cfg.txt that the mail window edits. Its PASS field always stays empty:
// the password lives in the credential store. Standard library and the
// table engine only.

#include <filesystem>
#include <string>
#include <vector>

#include "common/appvalues.h"
#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/status.h"
#include "mail/cfgtext.h"
#include "mail/mailsettings.h"

namespace cm::mail {

inline constexpr const char* kCfgDbf = "cfg.dbf";

// Empties the table at `path` and appends one record for each of
// `records`, PASS left empty. Opens the table exclusively by itself and
// closes it again.
Status RefillCfgTable(Archive& archive, const std::string& path,
                      const std::vector<CfgRecord>& records);

// The record the view is on (its edit buffer while editing).
CfgRecord CfgRecordOf(const Dataset& view);

// Every visible record of the table in physical order. Leaves the view on
// the record it was on. REQUIRES: view open and not editing.
std::vector<CfgRecord> CfgRecordsOf(Dataset& view);

// Puts the record's texts into the view's edit buffer; PASS is blanked
// and LDESIGN left as it is. REQUIRES: view editing or appending.
Status SetCfgFields(Dataset& view, const CfgRecord& record);

struct MailStartup {
  std::string notice;  // for the user, or empty (see PasswordKeeper)
  Status table;        // how the refill of cfg.dbf went
};

// The start-up loader of the mail account: reads cfg.txt of `programDir`
// (missing: empty account, design off), moves a password found there to
// the store, forms the shared mail values and refills cfg.dbf. The shared
// values come from cfg.txt even when the table cannot be refilled (for
// instance because another copy of the program holds it).
MailStartup StartMailSettings(const std::filesystem::path& programDir, Archive& archive,
                              PasswordKeeper& keeper, AppValues& values);

}  // namespace cm::mail
