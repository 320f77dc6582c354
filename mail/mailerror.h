#pragma once
// The result numbers of InviaMail. 0 is "sent". The transport's failures
// carry libcurl's own CURLcode numbers (all below 1000: 7 = no connection,
// 28 = timed out, 60 = untrusted certificate, 64 = TLS required but not
// offered, 67 = login refused, ...). Refusals of our own, decided before
// anything reaches the network, are numbered from 1001 so they never
// collide with the transport's.

namespace cm::mail {

inline constexpr int kMailSent = 0;
inline constexpr int kMailLineBreak = 1001;          // CR or LF in the subject or an address
inline constexpr int kMailBadRecipient = 1002;       // a recipient is not a mail address
inline constexpr int kMailBadSender = 1003;          // the sender (CFROM) is not a mail address
inline constexpr int kMailBodyFileUnreadable = 1004;
inline constexpr int kMailClosingFileUnreadable = 1005;
inline constexpr int kMailAttachmentUnreadable = 1006;
inline constexpr int kMailBadPort = 1007;            // CPORT is not a port number
inline constexpr int kMailBadServer = 1008;          // CSERVER is not a host name
inline constexpr int kMailTransportSetup = 1009;     // the transport could not be prepared
inline constexpr int kMailDroppedAtExit = 1010;      // left in the background queue when the program ended

// libcurl's number for "TLS was required and the server does not offer it";
// with a user or password set this is our refusal to send them in clear.
inline constexpr int kCurlTlsRequiredNotOffered = 64;

}  // namespace cm::mail
