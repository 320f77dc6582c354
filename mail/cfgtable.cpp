/*
 * Keeps cfg.dbf in step with the account records. StartMailSettings loads the records through
 * LoadMailSettings and hands them to RefillCfgTable, which rewrites the whole table. CfgRecordOf
 * and CfgRecordsOf read records back out of an open view, and SetCfgFields writes the texts of one
 * record into a record being edited.
 */
#include "mail/cfgtable.h"

namespace cm::mail {

Status RefillCfgTable(Archive& archive, const std::string& path,
                      const std::vector<CfgRecord>& records) {
  Dataset cfg(archive, path, OpenMode::kExclusive);
  CM_RETURN_IF_ERROR(cfg.Open());
  CM_RETURN_IF_ERROR(cfg.Zap());
  for (const CfgRecord& r : records) {
    CM_RETURN_IF_ERROR(cfg.Append());
    CM_RETURN_IF_ERROR(SetCfgFields(cfg, r));
    // SetCfgFields leaves LDESIGN alone, so the design switch is written here for each appended
    // record.
    CM_RETURN_IF_ERROR(cfg.Set("LDESIGN", Value(r.design)));
    CM_RETURN_IF_ERROR(cfg.Post());
  }
  cfg.Close();
  return Status::OK();
}

CfgRecord CfgRecordOf(const Dataset& view) {
  CfgRecord r;
  r.server = view.Text("SERVER");
  r.from = view.Text("FROM");
  r.user = view.Text("USER");
  r.pass = view.Text("PASS");
  r.port = view.Text("PORT");
  r.design = view.Logical("LDESIGN");
  return r;
}

std::vector<CfgRecord> CfgRecordsOf(Dataset& view) {
  const uint32_t here = view.RecNo();
  std::vector<CfgRecord> out;
  for (view.GoTop(); !view.Eof(); view.Skip()) out.push_back(CfgRecordOf(view));
  // A RecNo of 0 means the view was on no record, so there is nothing to go back to.
  if (here != 0) (void)view.GoTo(here);
  return out;
}

Status SetCfgFields(Dataset& view, const CfgRecord& r) {
  CM_RETURN_IF_ERROR(view.Set("SERVER", Value(r.server)));
  CM_RETURN_IF_ERROR(view.Set("FROM", Value(r.from)));
  CM_RETURN_IF_ERROR(view.Set("USER", Value(r.user)));
  CM_RETURN_IF_ERROR(view.Set("PASS", Value()));
  return view.Set("PORT", Value(r.port));
}

MailStartup StartMailSettings(const std::filesystem::path& programDir, Archive& archive,
                              PasswordKeeper& keeper, AppValues& values) {
  LoadedMailSettings loaded = LoadMailSettings(programDir, keeper, values);
  MailStartup out;
  out.notice = std::move(loaded.notice);
  out.table = RefillCfgTable(archive, (programDir / kCfgDbf).string(), loaded.records);
  return out;
}

}  // namespace cm::mail
