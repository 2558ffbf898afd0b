/*
 * Defines the library's wording as named character arrays fixed at compile time. Being inline
 * constexpr, they can be included in several source files as one definition and can initialise
 * other constants, as StatusTexts does with the status section. Some are complete messages; others
 * have placeholders and need arguments in the order the text shows them. Changing the number, kind
 * or order of placeholders therefore means changing the calls that pass the arguments.
 */
#pragma once
// Every text of the network library, in one place. Texts with placeholders are
// templates for Format() ("%s" a text, "%d" an integer); the raiser formats them.
// Append new entries in the section of the layer that raises them.

// Component services
inline constexpr char RSOnlyOneAntiFreeze[] = "Only one TIdAntiFreeze can exist per application.";
inline constexpr char RSCommandNotSupported[] = "Command not supported.";

// Status texts, in TIdStatus order
inline constexpr char RSStatusResolving[] = "Resolving hostname %s.";
// ReportStatus without arguments passes one empty text, which gives "Connecting to .".
inline constexpr char RSStatusConnecting[] = "Connecting to %s.";
inline constexpr char RSStatusConnected[] = "Connected.";
inline constexpr char RSStatusDisconnecting[] = "Disconnecting.";
inline constexpr char RSStatusDisconnected[] = "Disconnected.";
// StatusTexts uses this for hsStatusText and the three ftp statuses, so their wording comes
// entirely from the caller's argument; without one the status text is empty.
inline constexpr char RSStatusText[] = "%s";

// Connection and buffer
inline constexpr char RSConnClosedGracefully[] = "Connection Closed Gracefully.";
inline constexpr char RSAlreadyConnected[] = "Already connected.";
// The same words as RSStatusDisconnected, kept apart so that the error and the status can be
// reworded separately.
inline constexpr char RSClosedSocket[] = "Disconnected.";
inline constexpr char RSReadTimeout[] = "Read Timeout";
inline constexpr char RSWriteTimeout[] = "Write Timeout";
// The line limit comes first, the byte limit second: 100 and 4096 give "Reply longer than 100
// lines or 4096 bytes.".
inline constexpr char RSReplyTooLong[] = "Reply longer than %d lines or %d bytes.";
inline constexpr char RSReadLnMaxLineLengthExceeded[] = "Max line length exceeded.";
inline constexpr char RSNotEnoughDataInBuffer[] = "Not enough data in buffer.";
inline constexpr char RSNoDataToRead[] = "No data to read.";
inline constexpr char RSNoDirectFileSend[] = "This transport cannot send files directly.";
inline constexpr char RSNotConnected[] = "Not Connected";
// The escaped quotes belong to the message: a.txt gives File "a.txt" not found.
inline constexpr char RSFileNotFound[] = "File \"%s\" not found";
// The count reported here can itself be too large for 32 bits, such as 5000000000, so it has to be
// passed in a 64-bit type.
inline constexpr char RSSizeNotAnnounceable[] = "%d bytes are too many for a 32-bit size announcement.";
inline constexpr char RSConnectTimeout[] = "Connect timed out.";
// By this wording zero is acceptable, unlike the two buffer sizes below, whose minimum is 1.
inline constexpr char RSNegativeByteCount[] = "Byte count must not be negative.";
inline constexpr char RSNegativeMaxLineLength[] = "MaxLineLength must not be negative.";
inline constexpr char RSRecvBufferSizeTooSmall[] = "RecvBufferSize must be at least 1.";
inline constexpr char RSSendBufferSizeTooSmall[] = "SendBufferSize must be at least 1.";
inline constexpr char RSInterceptChainLoop[] = "An intercept cannot be chained to itself.";

// Socket stack, handle and binding
inline constexpr char RSInvalidServiceName[] = "%s is not a valid service.";
inline constexpr char RSInvalidSocket[] = "Cannot allocate socket.";
inline constexpr char RSStackInitializationFailed[] = "Winsock Initialization Error.";
inline constexpr char RSStackSetSizeExceeded[] = "Set Size Exceeded.";
inline constexpr char RSCouldNotBindSocket[] = "Could not bind socket. Address and port are already in use.";
// Takes two integers, as RSCanNotBindPortInRange does: 5000 and 5010 give "(5000 - 5010)".
inline constexpr char RSInvalidPortRange[] = "Invalid Port Range (%d - %d)";
inline constexpr char RSCanNotBindPortInRange[] = "Can not bind in port range (%d - %d)";
inline constexpr char RSWS2LoadError[] = "Error on loading Winsock2 library (%s)";
// No closing punctuation, because EIdWS2StubError appends ": " and the system text to its title.
// With the function name socket and code 10093 the message ends "function socket: Successful
// WSAStartup not yet performed.".
inline constexpr char RSWS2CallError[] = "Error on call Winsock2 library function %s";
inline constexpr char RSWS2LibraryName[] = "WS2_32.DLL";
// The system text of code 10093, for EIdWS2StubError
inline constexpr char RSWS2NotInitialised[] = "Successful WSAStartup not yet performed.";

// Socket error texts, composed as RSSocketErrorFormat with the code
inline constexpr char RSSocketErrorFormat[] = "Socket Error # %d\r\n%s";
inline constexpr char RSStackEINTR[] = "Interrupted system call.";
inline constexpr char RSStackEBADF[] = "Bad file number.";
inline constexpr char RSStackOperationAborted[] = "Operation aborted.";
inline constexpr char RSStackEACCES[] = "Access denied.";
inline constexpr char RSStackEFAULT[] = "Bad address.";
inline constexpr char RSStackEINVAL[] = "Invalid argument.";
inline constexpr char RSStackEMFILE[] = "Too many open files.";
// The trailing space is part of the text, so an exact comparison has to include it.
inline constexpr char RSStackEWOULDBLOCK[] = "Operation would block. ";
inline constexpr char RSStackEINPROGRESS[] = "Operation now in progress.";
inline constexpr char RSStackEALREADY[] = "Operation already in progress.";
inline constexpr char RSStackENOTSOCK[] = "Socket operation on non-socket.";
inline constexpr char RSStackEDESTADDRREQ[] = "Destination address required.";
inline constexpr char RSStackEMSGSIZE[] = "Message too long.";
inline constexpr char RSStackEPROTOTYPE[] = "Protocol wrong type for socket.";
inline constexpr char RSStackENOPROTOOPT[] = "Bad protocol option.";
inline constexpr char RSStackEPROTONOSUPPORT[] = "Protocol not supported.";
inline constexpr char RSStackESOCKTNOSUPPORT[] = "Socket type not supported.";
inline constexpr char RSStackEOPNOTSUPP[] = "Operation not supported on socket.";
inline constexpr char RSStackEPFNOSUPPORT[] = "Protocol family not supported.";
inline constexpr char RSStackEAFNOSUPPORT[] = "Address family not supported by protocol family.";
inline constexpr char RSStackEADDRINUSE[] = "Address already in use.";
inline constexpr char RSStackEADDRNOTAVAIL[] = "Cannot assign requested address.";
inline constexpr char RSStackENETDOWN[] = "Network is down.";
inline constexpr char RSStackENETUNREACH[] = "Network is unreachable.";
inline constexpr char RSStackENETRESET[] = "Net dropped connection or reset.";
inline constexpr char RSStackECONNABORTED[] = "Software caused connection abort.";
inline constexpr char RSStackECONNRESET[] = "Connection reset by peer.";
inline constexpr char RSStackENOBUFS[] = "No buffer space available.";
inline constexpr char RSStackEISCONN[] = "Socket is already connected.";
inline constexpr char RSStackENOTCONN[] = "Socket is not connected.";
inline constexpr char RSStackESHUTDOWN[] = "Cannot send or receive after socket is closed.";
inline constexpr char RSStackETOOMANYREFS[] = "Too many references, cannot splice.";
// Describes a time-out reported as a socket error code; RSConnectTimeout is a separate text that
// carries no code.
inline constexpr char RSStackETIMEDOUT[] = "Connection timed out.";
// Composed with code 10061, this gives "Socket Error # 10061", a CR LF and then these words.
inline constexpr char RSStackECONNREFUSED[] = "Connection refused.";
inline constexpr char RSStackELOOP[] = "Too many levels of symbolic links.";
inline constexpr char RSStackENAMETOOLONG[] = "File name too long.";
inline constexpr char RSStackEHOSTDOWN[] = "Host is down.";
inline constexpr char RSStackEHOSTUNREACH[] = "No route to host.";
inline constexpr char RSStackENOTEMPTY[] = "Directory not empty";
// Describes a failed name lookup rather than a failed operation on a socket.
inline constexpr char RSStackHOST_NOT_FOUND[] = "Host not found.";
// Unlike the socket error texts above, this is a template of its own: it takes the rejected
// address and has no place for a code.
inline constexpr char RSInvalidIPv6Address[] = "'%s' is not a valid IPv6 address";

// SOCKS negotiation
inline constexpr char RSSocksRequestFailed[] = "Request rejected or failed.";
inline constexpr char RSSocksRequestServerFailed[] = "Request rejected because SOCKS server cannot connect.";
inline constexpr char RSSocksRequestIdentFailed[] =
    "Request rejected because the client program and identd report different user-ids.";
inline constexpr char RSSocksUnknownError[] = "Unknown socks error.";
inline constexpr char RSSocksServerRespondError[] = "Socks server did not respond.";
inline constexpr char RSSocksAuthMethodError[] = "Invalid socks authentication method.";
inline constexpr char RSSocksAuthError[] = "Authentication error to socks server.";
// From here to RSSocksServerAddressError the texts follow the order of the SOCKS 5 reply codes 1
// to 8, so code 5 corresponds to "Connection refused.".
inline constexpr char RSSocksServerGeneralError[] = "General SOCKS server failure.";
inline constexpr char RSSocksServerPermissionError[] = "Connection not allowed by ruleset.";
inline constexpr char RSSocksServerNetUnreachableError[] = "Network unreachable.";
inline constexpr char RSSocksServerHostUnreachableError[] = "Host unreachable.";
// The same words as RSStackECONNREFUSED, but here the proxy was reached and reports that the
// destination refused.
inline constexpr char RSSocksServerConnectionRefusedError[] = "Connection refused.";
inline constexpr char RSSocksServerTTLExpiredError[] = "TTL expired.";
inline constexpr char RSSocksServerCommandError[] = "Command not supported.";
inline constexpr char RSSocksServerAddressError[] = "Address type not supported.";
// SOCKS 5 sends the length of a name or password in one byte, so 255 is the most it can announce.
// The placeholder names the field, not its value.
inline constexpr char RSSocksFieldTooLong[] = "SOCKS %s is longer than 255 bytes.";
// SOCKS 4 marks the end of its text fields with a zero byte, so one inside a field would end it
// early and shift what follows.
inline constexpr char RSSocksFieldHasZeroByte[] = "SOCKS %s must not contain a zero byte.";
// The placeholder takes the destination. The SOCKS 4 request has a fixed four-byte address field,
// which an IPv6 address cannot fit.
inline constexpr char RSSocks4NeedsIPv4[] =
    "SOCKS 4 carries only IPv4 addresses, and %s has none; SOCKS 5 carries IPv6 ones.";

// TLS
inline constexpr char RSTLSHandshakeTimeout[] = "TLS handshake timed out.";
inline constexpr char RSTLSClosedInHandshake[] = "The peer closed the connection during the TLS handshake.";
inline constexpr char RSTLSHandshakeFailed[] = "TLS handshake failed: %s";
inline constexpr char RSTLSRecordFailed[] = "TLS failure: %s";
inline constexpr char RSTLSClearText[] = "TLS failure: the peer wrote plain text: %s";
inline constexpr char RSTLSCertificateFailed[] = "Certificate check failed: %s";
// This and the next four texts are lower-case fragments without a full stop, worded to follow the
// colon of RSTLSCertificateFailed, as in "Certificate check failed: it does not name the host".
inline constexpr char RSTLSCertificateNotTrusted[] = "no trusted authority issued it";
inline constexpr char RSTLSCertificateWrongName[] = "it does not name the host";
// Differs from RSTLSCertificateWrongName in that there is no host name to compare at all.
inline constexpr char RSTLSCertificateNamesNoHost[] = "it names no host in subjectAltName";
inline constexpr char RSTLSCertificateExpired[] = "certificate has expired";
inline constexpr char RSTLSCertificateNotYetValid[] = "certificate is not yet valid";
// The placeholder takes the fingerprint of the certificate presented, not the pinned one.
inline constexpr char RSTLSFingerprintDiffers[] = "Certificate fingerprint %s is not the pinned one.";
inline constexpr char RSTLSContextFailed[] = "TLS set-up failed: %s";
inline constexpr char RSTLSRenegotiationRefused[] =
    "The server asked to renegotiate the TLS session, which is refused, and the session ended.";

// FTP
inline constexpr char RSFTPConnectionEstablished[] = "Connection established";
// This and the next two texts have no placeholders, so they can serve as the argument of the ftp
// statuses, whose template is a bare "%s".
inline constexpr char RSFTPStartingTransfer[] = "Starting FTP transfer";
inline constexpr char RSFTPTransferComplete[] = "Transfer complete";
inline constexpr char RSFTPTransferAborted[] = "Transfer aborted";
inline constexpr char RSFTPUnknownSystem[] = "Unknown";
// A line end finishes an FTP command, so an argument such as "a", CR LF, "DELE b" would reach the
// server as two commands.
inline constexpr char RSFTPInvalidArgument[] = "FTP command argument must not contain CR, LF or NUL.";
// The first four numbers are the address and the last two the port, high byte first: 19 and 137
// give 19 * 256 + 137 = 5001. Two zeros give port 0, which is outside the range.
inline constexpr char RSFTPInvalidPassiveReply[] =
    "The passive reply names no valid data address: six numbers 0 to 255, a port 1 to 65535.";
// The extended reply carries just a port, as in (|||5001|); the address is the one the control
// connection already uses.
inline constexpr char RSFTPInvalidExtendedPassiveReply[] =
    "The extended passive reply names no valid data port: (|||port|) with a port 1 to 65535.";
inline constexpr char RSFTPInvalidSizeReply[] = "The SIZE reply holds no size in bytes.";
inline constexpr char RSAcceptTimeout[] = "Timed out waiting for the data connection.";
inline constexpr char RSFTPControlNotSocket[] = "The control connection does not run over a socket handler.";
// Bytes received before the handshake are unencrypted, and keeping them would let plain text be
// read as replies from the protected session.
inline constexpr char RSFTPDataAfterAuthTLS[] =
    "The server sent more after its AUTH TLS reply, before the TLS handshake.";
inline constexpr char RSInvalidFTPListingFormat[] = "Unknown FTP listing format";
// The number is the limit that was passed, not the length of the listing.
inline constexpr char RSFTPListingTooLong[] = "The listing is longer than %d bytes.";
