#pragma once
// The outcome of every engine operation that can fail. The engine throws no
// exceptions: callers look at the Status and turn a failure into the message
// box the window names.

#include <string>
#include <utility>

namespace cm {

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,         // a file, field or record that is not there
    kCorruption,       // a file whose bytes do not form a valid table
    kIOError,          // the operating system refused a read, write or rename
    kLockConflict,     // a record or the table stayed locked by someone else
    kInUse,            // the table is held exclusively (or must be, and is not)
    kInvalidArgument,  // a value, expression or call that does not fit
    kNotSupported,     // a table version or field type this engine does not handle
  };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Code::kCorruption, std::move(msg)); }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status LockConflict(std::string msg) { return Status(Code::kLockConflict, std::move(msg)); }
  static Status InUse(std::string msg) { return Status(Code::kInUse, std::move(msg)); }
  static Status InvalidArgument(std::string msg) { return Status(Code::kInvalidArgument, std::move(msg)); }
  static Status NotSupported(std::string msg) { return Status(Code::kNotSupported, std::move(msg)); }

  bool ok() const { return m_code == Code::kOk; }
  Code code() const { return m_code; }
  bool IsNotFound() const { return m_code == Code::kNotFound; }
  bool IsCorruption() const { return m_code == Code::kCorruption; }
  bool IsIOError() const { return m_code == Code::kIOError; }
  bool IsLockConflict() const { return m_code == Code::kLockConflict; }
  bool IsInUse() const { return m_code == Code::kInUse; }
  bool IsNotSupported() const { return m_code == Code::kNotSupported; }
  bool IsInvalidArgument() const { return m_code == Code::kInvalidArgument; }
  // The human-readable text (Italian, naming the file where there is one).
  const std::string& message() const { return m_message; }

 private:
  Status(Code code, std::string msg) : m_code(code), m_message(std::move(msg)) {}
  Code m_code = Code::kOk;
  std::string m_message;
};

#define CM_RETURN_IF_ERROR(expr)       \
  do {                                 \
    ::cm::Status _st = (expr);         \
    if (!_st.ok()) return _st;         \
  } while (0)

}  // namespace cm
