"""A real FTP server for the tests and for scripts/run's demo: pyftpdlib on
127.0.0.1 (or --host, ::1 say), a port the system chooses, one account whose
home is --root. The
password comes from the environment variable TOVRENZA_FTP_PASSWORD, never the
command line (which other users can see). Prints "PORT <n>" once it listens.
With --passive-ports FIRST-LAST its passive data ports are those.
With --tls-cert and --tls-key it speaks explicit TLS (python3-openssl) and
requires it for the sign-in and for every data connection. With
--upload-folder it takes files only in that folder, as anonymous upload
servers do. For the ways servers keep (or lose) what they were sent:
--names-utf8 reads names as UTF-8 and replaces what is no UTF-8, as stock
pyftpdlib does (otherwise names stay the bytes they were); --refuse
VERB=REPLY answers a command with that reply; --drop-received keeps no file
it received, though it says it did; --no-overwrite refuses to replace a file
by STOR or RNTO; --read-limit reads uploads that many bytes a second;
--end-session-after, --extra-final-after and --silent-after make it a server
that misbehaves in the middle of a batch of files. With --announce-to (a
Windows test under wine, which cannot read our output) it connects to that
port of 127.0.0.1, sends the "PORT <n>" line there, and ends when that
connection does.
Run it with /usr/bin/python3 (Debian's interpreter sees python3-pyftpdlib)."""
import argparse
import logging
import os
import shutil
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.ioloop import AsyncChat
from pyftpdlib.servers import FTPServer


def refuse(reply):
    def handler(self, line):
        self.respond(reply)
    return handler


# The commands that begin a transfer: a server's fault comes between files.
TRANSFER_COMMANDS = {"PORT", "EPRT", "PASV", "EPSV", "STOR", "APPE", "STOU"}


def print_port(port):
    print("PORT %d" % port, flush=True)


def leash_to(port):
    """Connects to the launcher; the process ends once that connection does."""
    leash = socket.create_connection(("127.0.0.1", port))

    def watch():
        while leash.recv(64):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    return lambda listening: leash.sendall(b"PORT %d\n" % listening)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--host", default="127.0.0.1", help="the address to listen on")
    parser.add_argument("--no-active", action="store_true", help="refuse PORT/EPRT")
    parser.add_argument("--no-passive", action="store_true", help="refuse PASV/EPSV")
    parser.add_argument("--tls-cert", help="PEM certificate: explicit TLS, required")
    parser.add_argument("--tls-key", help="PEM key of --tls-cert")
    parser.add_argument("--archive", help="a copy of every file received, whole, goes here")
    parser.add_argument("--upload-folder",
                        help="as an anonymous upload server: writes only in this folder of --root")
    parser.add_argument("--names-utf8", action="store_true",
                        help="read names as UTF-8, what is no UTF-8 replaced (stock pyftpdlib)")
    parser.add_argument("--refuse", action="append", default=[], metavar="VERB=REPLY",
                        help="answer VERB with REPLY")
    parser.add_argument("--drop-received", action="store_true", help="keep no file received")
    parser.add_argument("--no-overwrite", action="store_true", help="never replace a file (STOR, RNTO)")
    parser.add_argument("--read-limit", type=int, help="bytes a second read from a data connection")
    parser.add_argument("--passive-ports", help="FIRST-LAST: the passive data ports (default: any)")
    parser.add_argument("--end-session-after", type=int,
                        help="in each session, the transfer after this many files gets 421 and the session ends")
    parser.add_argument("--extra-final-after", type=int,
                        help="the file this many into the server's life is confirmed twice (a second 226)")
    parser.add_argument("--silent-after", type=int,
                        help="from the transfer after this many files on, nothing is answered, no one greeted")
    parser.add_argument("--announce-to", type=int,
                        help="a port of 127.0.0.1: announce there, and live as long as that connection")
    args = parser.parse_args()
    password = os.environ.pop("TOVRENZA_FTP_PASSWORD")
    announce = print_port
    if args.announce_to:
        announce = leash_to(args.announce_to)

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    if args.upload_folder:
        folder = os.path.join(args.root, args.upload_folder)
        os.makedirs(folder, exist_ok=True)
        authorizer.add_user(args.user, password, args.root, perm="el")
        authorizer.override_perm(args.user, folder, perm="elradfmwMT", recursive=True)
    else:
        authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    base = FTPHandler
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        # Remote names are bytes of the client's code page: keep them as they
        # are, unless the server is to read them as UTF-8.
        unicode_errors = "replace" if args.names_utf8 else "surrogateescape"
        received = 0
        files = 0            # received whole, in the server's life
        files_here = 0       # in this session
        silent = False

        # Replies give names back as their bytes came (pyftpdlib's own push
        # cannot encode them, and answers 501 instead), and a reply of many
        # lines goes out whole once its last line is there, so that a client
        # meets it in the same pieces every time (the fault tests count the
        # socket calls an upload makes).
        def push(self, s):
            self.pending_reply = getattr(self, "pending_reply", "") + s
            last = self.pending_reply.rstrip("\r\n").rsplit("\r\n", 1)[-1]
            if len(last) >= 4 and last[:3].isdigit() and last[3] == " ":
                reply, self.pending_reply = self.pending_reply, ""
                AsyncChat.push(self, reply.encode("utf8", self.unicode_errors))

        def ftp_STOR(self, file, mode="w"):
            if args.no_overwrite and os.path.exists(file):
                return self.respond("550 Overwrite permission denied.")
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if args.no_overwrite and os.path.exists(path):
                return self.respond("550 Rename permission denied.")
            return super().ftp_RNTO(path)

        # Describing a session whose data channel has just closed its file
        # raises, and the error handling that follows stalls the server for
        # seconds: a client leaving right after a transfer (during the SIZE
        # that confirms it) would slow every next one.
        def __repr__(self):
            try:
                return super().__repr__()
            except ValueError:
                return "<%s>" % self.__class__.__name__

        # pyftpdlib keeps the active-mode connector after it handed its
        # socket to the data channel, and the session's end closes that
        # connector's descriptor number once more: a new session that holds
        # the number by then is never served again.
        def _on_dtp_connection(self):
            self._dtp_connector = None
            super()._on_dtp_connection()

        def handle(self):
            if not Handler.silent:
                super().handle()

        def pre_process_command(self, line, cmd, arg):
            if cmd in TRANSFER_COMMANDS and args.silent_after is not None and Handler.files >= args.silent_after:
                Handler.silent = True
            if Handler.silent:
                return
            if cmd in TRANSFER_COMMANDS and args.end_session_after is not None \
                    and self.files_here >= args.end_session_after:
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            super().pre_process_command(line, cmd, arg)

        def on_file_received(self, file):
            Handler.files += 1
            self.files_here += 1
            if Handler.files == args.extra_final_after:
                self.respond("226 Transfer complete.")
            if args.archive:
                Handler.received += 1
                shutil.copyfile(file, os.path.join(args.archive, "%d-%d" % (os.getpid(), Handler.received)))
            if args.drop_received:
                os.remove(file)

    Handler.authorizer = authorizer
    if args.read_limit:
        from pyftpdlib.handlers import ThrottledDTPHandler

        class SlowData(ThrottledDTPHandler):
            read_limit = args.read_limit

        Handler.dtp_handler = SlowData
    if args.tls_cert:
        Handler.certfile = args.tls_cert
        Handler.keyfile = args.tls_key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if args.passive_ports:
        first, last = (int(port) for port in args.passive_ports.split("-"))
        Handler.passive_ports = range(first, last + 1)
    if args.no_active:
        Handler.ftp_PORT = refuse("502 Active mode is disabled.")
        Handler.ftp_EPRT = refuse("502 Active mode is disabled.")
    if args.no_passive:
        Handler.ftp_PASV = refuse("502 Passive mode is disabled.")
        Handler.ftp_EPSV = refuse("502 Passive mode is disabled.")
    for refusal in args.refuse:
        verb, reply = refusal.split("=", 1)
        setattr(Handler, "ftp_" + verb.upper(), refuse(reply))

    server = FTPServer((args.host, 0), Handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
