"""The server's end of TLS sessions for the Windows tests' TLS peers, whose
system under wine has no TLS server: OpenSSL (python3-openssl) here on the
Linux side works on memory buffers, while the test moves the records over
its own socket (tls_server_session_win32.cpp). Listens on 127.0.0.1 at a
port the system chooses, announces "PORT <n>" to --announce-to and ends
when that connection does. Each session is one connection to us.

A request is an operation byte, then a length (4 bytes, big-endian) and its
bytes; the answer is a status byte, then the data and the records to send,
each a length and its bytes:
  N cert\\0key\\0tls12  the session, as a server; 0
  I records           records from the client; 0
  H                   the handshake: 0 done, 1 wants records, 2 failed
  R size              decrypted bytes: 0 with data, 1 wants records,
                      2 the client's close_notify, 3 failed
  W bytes             encrypt: 0
  P                   0 when decrypted bytes wait, else 1
  G                   ask for a renegotiation (HelloRequest): 0, else 3
  S                   our close_notify: 0
  X                   the client's SNI as data: 0
Run it with /usr/bin/python3 (Debian's interpreter sees python3-openssl)."""
import argparse
import os
import socket
import struct
import threading

from OpenSSL import SSL

contexts = {}
contexts_lock = threading.Lock()


def context_for(cert, key, tls12):
    with contexts_lock:
        found = contexts.get((cert, key, tls12))
        if found is None:
            found = SSL.Context(SSL.TLS_SERVER_METHOD)
            found.use_certificate_chain_file(cert)
            found.use_privatekey_file(key)
            if tls12:
                found.set_max_proto_version(SSL.TLS1_2_VERSION)
            contexts[(cert, key, tls12)] = found
        return found


def receive_exactly(peer, count):
    data = b""
    while len(data) < count:
        part = peer.recv(count - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def outgoing(tls):
    data = b""
    while True:
        try:
            data += tls.bio_read(65536)
        except SSL.WantReadError:
            return data


def run(tls, operation, argument):
    """(status, data) of one operation."""
    if operation == b"I":
        tls.bio_write(argument)
        return 0, b""
    if operation == b"H":
        try:
            tls.do_handshake()
            return 0, b""
        except SSL.WantReadError:
            return 1, b""
        except SSL.Error:
            return 2, b""
    if operation == b"R":
        try:
            return 0, tls.recv(struct.unpack(">I", argument)[0])
        except SSL.WantReadError:
            return 1, b""
        except SSL.ZeroReturnError:
            return 2, b""
        except SSL.Error:
            return 3, b""
    if operation == b"W":
        tls.sendall(argument)
        return 0, b""
    if operation == b"P":
        return (0 if tls.pending() > 0 else 1), b""
    if operation == b"G":
        try:
            if not tls.renegotiate():
                return 3, b""
            tls.do_handshake()
        except SSL.WantReadError:
            pass
        except SSL.Error:
            return 3, b""
        return 0, b""
    if operation == b"S":
        try:
            tls.shutdown()
        except SSL.Error:
            pass
        return 0, b""
    if operation == b"X":
        return 0, tls.get_servername() or b""
    raise ValueError(operation)


def serve(peer):
    tls = None
    with peer:
        try:
            while True:
                operation = receive_exactly(peer, 1)
                argument = receive_exactly(peer, struct.unpack(">I", receive_exactly(peer, 4))[0])
                if operation == b"N":
                    cert, key, tls12 = argument.split(b"\0")
                    tls = SSL.Connection(context_for(cert.decode(), key.decode(), tls12 == b"1"), None)
                    tls.set_accept_state()
                    status, data = 0, b""
                else:
                    status, data = run(tls, operation, argument)
                records = outgoing(tls)
                peer.sendall(bytes([status]) + struct.pack(">I", len(data)) + data +
                             struct.pack(">I", len(records)) + records)
        except (EOFError, OSError):
            pass


def leash_to(port, listening):
    """The process ends once the launcher's connection does."""
    leash = socket.create_connection(("127.0.0.1", port))
    leash.sendall(b"PORT %d\n" % listening)

    def watch():
        while leash.recv(64):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--announce-to", type=int, required=True)
    args = parser.parse_args()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    leash_to(args.announce_to, listener.getsockname()[1])
    while True:
        peer, _ = listener.accept()
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(peer,), daemon=True).start()


if __name__ == "__main__":
    main()
