#pragma once
// Values shared by every network layer.
#include <cstdint>

// Time-out arguments in milliseconds.
inline constexpr std::int32_t InfiniteWait = -2;   // no limit
inline constexpr std::int32_t DefaultWait = -1;    // the caller's default

// What 0, DefaultWait and InfiniteWait mean to each call and setting that
// takes a limit; any value above 0 is that many ms.
//
//   call or setting                     0                DefaultWait (-1)   InfiniteWait (-2)
//   ConnectToHost, OpenConnection,      none (1)         none (1)           none, threaded (2)
//     ConnectAndSignIn
//   TIdDeadline::After, StartTLS,       now: no wait     none               none
//     CloseSession, AcceptTimeout
//   SelectSockets, WaitReadable         one poll         invalid (3)        none
//   FillInputBuffer                     one poll         ReadTimeout        none
//   ReadLine (4)                        one poll a wait  ReadTimeout        none
//   SetSendTimeout                      none             invalid            none
//   ReadTimeout, DataTimeout (5)        none             none               none
//   IdleTimeOut                         1 ms             1 ms               1 ms
//
//   (1) A plain blocking connect; under an active anti-freeze the limit is
//       ConnectLimitUnderAntiFreeze (120000 ms), waited for in steps.
//   (2) Waited for in steps, never cut off.
//   (3) The select fails: EIdSocketError 10022.
//   (4) An explicit value only paces the waits (0 polls again at once) and
//       the line may take for ever; with DefaultWait, ReadTimeout bounds the
//       whole line.
//   (5) ReadTimeout, the control connection's reply limit, bounds a whole
//       reply, a DefaultWait line, and also each block WriteBytes sends
//       (EIdWriteTimeout). DataTimeout bounds the data connection's waits
//       (it is its ReadTimeout, and the limit of the active-mode accept and
//       of its TLS handshake and close) and the second reply of an abort.
