#pragma once
// The address families, socket types, protocols, option levels, options,
// flags and shutdown modes of our Windows Sockets 2 compatible library that
// the layers above pass through the socket stack: Winsock's numbers, named
// Id_ and Winsock's name. Apart from ws2_32.h and under names of their own:
// the POSIX socket headers define the Winsock names (AF_INET, SOL_SOCKET, ...)
// as macros, so code that also includes them can name only these. ws2_32.h
// gives each its Winsock name as well.

inline constexpr int Id_PF_INET = 2;
inline constexpr int Id_PF_INET6 = 23;   // Winsock's number; Linux's is 10
inline constexpr int Id_SOCK_STREAM = 1;
inline constexpr int Id_SOCK_DGRAM = 2;
inline constexpr int Id_IPPROTO_IP = 0;
inline constexpr int Id_IPPROTO_TCP = 6;
inline constexpr int Id_SOL_SOCKET = 0xFFFF;
inline constexpr int Id_SO_REUSEADDR = 0x0004;
inline constexpr int Id_SO_KEEPALIVE = 0x0008;
// 32-bit milliseconds, 0 = no limit: how long a blocking send waits for room.
inline constexpr int Id_SO_SNDTIMEO = 0x1005;
// 32-bit socket error code (0: none) of a connect that did not block.
inline constexpr int Id_SO_ERROR = 0x1007;
inline constexpr int Id_TCP_NODELAY = 0x0001;   // level Id_IPPROTO_TCP
// Not Winsock's, the system's own (level Id_IPPROTO_TCP): bytes queued unsent
// before a send waits. Windows refuses it (WSAENOPROTOOPT).
inline constexpr int Id_TCP_NOTSENT_LOWAT = 0x0019;
inline constexpr int Id_MSG_PEEK = 0x2;
inline constexpr int Id_SD_Recv = 0;
inline constexpr int Id_SD_Send = 1;
inline constexpr int Id_SD_Both = 2;
