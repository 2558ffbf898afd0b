"""The demo FTP server of a first run: pyftpdlib on 127.0.0.1 at a port the
system chooses, one account whose home is --root. The password comes from the
environment variable TOVRENZA_DEMO_PASSWORD (never the command line, which
other users can see). Prints "PORT <n>" once it listens.
Run it with /usr/bin/python3 (Debian's interpreter sees python3-pyftpdlib)."""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    args = parser.parse_args()
    password = os.environ.pop("TOVRENZA_DEMO_PASSWORD")

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        # Remote names are GBK bytes: store them under exactly those bytes.
        unicode_errors = "surrogateescape"

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
