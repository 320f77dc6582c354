#pragma once
// The shared application values: the one piece of process-wide state that
// windows pass to each other. Created with their initial values at start-up;
// every reader and writer reaches them through AppContext::values. Plain C++
// so the layers that read them (mail, ui, the windows) can all include it
// without reaching up into the entry point.

#include <string>

namespace cm {

struct AppValues {
  std::string IPERCORSO;         // route image of the race last made current in the race list
  bool LDESIGN = true;           // report design mode; replaced by cfg at start-up
  std::string CSERVER;           // mail server
  std::string CFROM;             // sender address
  std::string CUSER;             // account user name, or empty
  std::string CPASS;             // account password (kept only in memory), or empty
  std::string CPORT;             // server port as digits, or empty
  std::string CLINKREGOLAMENTO;  // rules document of the current race
  bool LMAILCHECKERROR = true;   // show the sender's result message after each send
  bool LUOMINI = true;           // the men's standings to print have rows
  bool LDONNE = true;            // the women's standings to print have rows
};

}  // namespace cm
