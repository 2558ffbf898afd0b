"""The run's TLS certificates for the Windows tests, made on the Linux side
(python3-cryptography): the same set as tls_certificates.cpp makes with
OpenSSL for the Linux tests, as PEM files in DIR. Prints "NAME SHA256" for
each server certificate, then "DONE"; with --announce-to (a Windows test
under wine, which cannot read our output) sends those lines to that port of
127.0.0.1 instead.
Usage: /usr/bin/python3 tls_certificates.py DIR [--announce-to PORT]"""
import argparse
import datetime
import ipaddress
import os
import socket

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import NameOID

DAY = datetime.timedelta(days=1)
NOW = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
LOOPBACK = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.IPAddress(ipaddress.ip_address("::1")),
            x509.DNSName("localhost")]


def new_key():
    # P-256, as on Linux: made in milliseconds.
    return ec.generate_private_key(ec.SECP256R1())


class Authority:
    def __init__(self, name, from_days, to_days, parent=None):
        self.key = new_key()
        self.certificate = make(self.key, name, [], from_days, to_days, parent, True)


def make(key, name, alt_names, from_days, to_days, issuer, authority):
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer.certificate.subject if issuer else subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(NOW + from_days * DAY)
               .not_valid_after(NOW + to_days * DAY)
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=authority))
    if alt_names:
        builder = builder.add_extension(x509.SubjectAlternativeName(alt_names), critical=False)
    while True:
        certificate = builder.sign(issuer.key if issuer else key, hashes.SHA256())
        if whole_signature(certificate):
            return certificate


def whole_signature(certificate):
    """Wine's crypt32 takes an ECDSA signature whose r or s is shorter than
    32 bytes (one signature in about 128) for invalid: such a signature is
    made again."""
    return all(number >= 2 ** 248 for number in decode_dss_signature(certificate.signature))


def pem(certificate):
    return certificate.public_bytes(serialization.Encoding.PEM)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def issue(folder, name, alt_names, from_days, to_days, issuer, chain=None):
    """Signed by `issuer`, or by itself when it is None; `chain` follows it."""
    key = new_key()
    certificate = make(key, name, alt_names, from_days, to_days, issuer, False)
    write(os.path.join(folder, name + ".pem"), pem(certificate) + (pem(chain.certificate) if chain else b""))
    write(os.path.join(folder, name + ".key"), key.private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    return "%s %s" % (name, certificate.fingerprint(hashes.SHA256()).hex())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--announce-to", type=int)
    args = parser.parse_args()
    ca = Authority("Tovrenza test CA", -1, 30)
    write(os.path.join(args.folder, "ca.pem"), pem(ca.certificate))
    expired_intermediate = Authority("Tovrenza expired intermediate", -10, -1, ca)
    other_intermediate = Authority("Another intermediate", -1, 30, Authority("Another CA", -1, 30))
    lines = [
        issue(args.folder, "good", LOOPBACK, -1, 30, ca),
        issue(args.folder, "wrong-name", [x509.DNSName("other.invalid")], -1, 30, ca),
        issue(args.folder, "expired", LOOPBACK, -10, -1, ca),
        issue(args.folder, "not-yet-valid", LOOPBACK, 1, 30, ca),
        issue(args.folder, "self-signed", LOOPBACK, -1, 30, None),
        issue(args.folder, "localhost", [], -1, 30, ca),
        issue(args.folder, "expired-issuer", LOOPBACK, -1, 30, expired_intermediate, expired_intermediate),
        issue(args.folder, "foreign-issuer", LOOPBACK, -1, 30, other_intermediate, other_intermediate),
    ]
    report = ("\n".join(lines) + "\nDONE\n").encode()
    if args.announce_to:
        with socket.create_connection(("127.0.0.1", args.announce_to)) as leash:
            leash.sendall(report)
    else:
        print(report.decode(), end="", flush=True)


if __name__ == "__main__":
    main()
