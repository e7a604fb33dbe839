#!/usr/bin/python3
"""Builds and checks archives with Debian's own zipfile and cryptography, so
the native writer and reader are held to other implementations.

  check ZIP              every entry reads and matches its CRC; prints names
  flags ZIP NAME         prints the general-purpose flags of one entry
  make DIR               archives Python writes (good and hostile) into DIR
  open CONTAINER PASS    deciphers a container, checks it is a ZIP, prints names
  seal ZIP OUT PASS      wraps a ZIP into a container
"""
import io
import json
import os
import stat
import struct
import sys
import zipfile

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

MANIFEST = json.dumps({"formatVersion": "1.0.0", "sourceAccount": {"email": "a@example.org"}})


def key_of(passphrase, salt):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=600000)
    return kdf.derive(passphrase.encode("utf-8"))


def check(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            raise SystemExit("bad entry " + bad)
        for info in z.infolist():
            print(info.filename)


def flags(path, name):
    with zipfile.ZipFile(path) as z:
        print(z.getinfo(name).flag_bits)


def good(z):
    z.writestr("dovrell.json", MANIFEST)


def write(dirname, name, build, **kw):
    with zipfile.ZipFile(os.path.join(dirname, name), "w", **kw) as z:
        build(z)


def make(d):
    # Readable ones: stored, deflated, ZIP64 records, data descriptors.
    write(d, "stored.zip", lambda z: (good(z), z.writestr("a.txt", b"stored bytes")), compression=zipfile.ZIP_STORED)
    write(d, "deflated.zip", lambda z: (good(z), z.writestr("a.txt", b"x" * 5000)),
          compression=zipfile.ZIP_DEFLATED)

    def zip64(z):
        good(z)
        with z.open("a.txt", "w", force_zip64=True) as f:
            f.write(b"zip64 bytes")
    write(d, "zip64.zip", zip64, compression=zipfile.ZIP_DEFLATED)
    # Written to a stream that cannot seek: sizes follow the data.
    buf = io.BytesIO()

    class NoSeek(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return buf.write(b)
    with zipfile.ZipFile(NoSeek(), "w", compression=zipfile.ZIP_DEFLATED) as z:
        good(z)
        z.writestr("a.txt", b"descriptor bytes")
    open(os.path.join(d, "descriptor.zip"), "wb").write(buf.getvalue())
    upper = "  ".join([__import__("hashlib").sha256(MANIFEST.encode()).hexdigest().upper(), "dovrell.json"])
    write(d, "upper.zip", lambda z: (good(z), z.writestr("index/messages.json", "[]"),
                                      z.writestr("checksums.sha256", upper + "\n" + "  ".join(
                                          [__import__("hashlib").sha256(b"[]").hexdigest(),
                                           "index/messages.json"]) + "\n")))

    write(d, "nomanifest.zip", lambda z: z.writestr("a.txt", b"no manifest"))

    # Hostile ones.
    for name, entry in [("dotdot", "messages/../../x.eml"), ("absolute", "/etc/x.eml"),
                        ("backslash", "messages\\x.eml"), ("drive", "C:/x.eml"), ("control", "a\x01b.eml")]:
        write(d, name + ".zip", lambda z, e=entry: (good(z), z.writestr(zipfile.ZipInfo(e), b"x")))

    def repeated(z):
        good(z)
        z.writestr("a.eml", b"one")
        z.writestr("a.eml", b"two")
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        write(d, "repeated.zip", repeated)

    def link(z):
        good(z)
        info = zipfile.ZipInfo("link.eml")
        info.create_system = 3
        info.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(info, "/etc/passwd")
    write(d, "symlink.zip", link)

    # A bomb: declares 10 GB in its central record.
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_DEFLATED) as z:
        good(z)
        z.writestr("bomb.eml", b"\0" * 100000)
    data = bytearray(raw.getvalue())
    cd = data.rfind(b"PK\x01\x02")
    # ZIP64 extra with the declared size, sizes set to 0xFFFFFFFF.
    name_len, extra_len = struct.unpack_from("<HH", data, cd + 28)
    assert extra_len == 0
    struct.pack_into("<I", data, cd + 24, 0xFFFFFFFF)
    extra = struct.pack("<HHQ", 1, 8, 10 * 1000 ** 3)
    struct.pack_into("<H", data, cd + 30, len(extra))
    at = cd + 46 + name_len
    data[at:at] = extra
    eocd = data.rfind(b"PK\x05\x06")
    cd_size = struct.unpack_from("<I", data, eocd + 12)[0]
    struct.pack_into("<I", data, eocd + 12, cd_size + len(extra))
    open(os.path.join(d, "bomb.zip"), "wb").write(bytes(data))

    # A CRC that does not match the bytes.
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_STORED) as z:
        good(z)
        z.writestr("crc.eml", b"some message bytes")
    data = bytearray(raw.getvalue())
    at = data.find(b"some message bytes")
    data[at] ^= 0x01
    open(os.path.join(d, "crc.zip"), "wb").write(bytes(data))

    # Several faults: the refusal names the first in the directory.
    def faults(first, second):
        def build(z):
            good(z)
            z.writestr("a.eml", b"one")
            z.writestr(zipfile.ZipInfo(first), b"x")
            z.writestr("b.eml", b"b")
            z.writestr(zipfile.ZipInfo(second), b"y")
        return build
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        write(d, "unsafe-then-repeated.zip", faults("../x.eml", "a.eml"))
        write(d, "repeated-then-unsafe.zip", faults("b.eml", "/etc/x.eml"))

    # The local header carries an extra field the central record does not:
    # the data starts after the local one.
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_DEFLATED) as z:
        good(z)
        info = zipfile.ZipInfo("local.eml")
        info.compress_type = zipfile.ZIP_DEFLATED
        info.extra = struct.pack("<HH", 0xCAFE, 12) + b"local extra!"
        z.writestr(info, b"local extra bytes " * 50)
    data = bytearray(raw.getvalue())
    cd = data.rfind(b"PK\x01\x02")
    name_len, extra_len = struct.unpack_from("<HH", data, cd + 28)
    del data[cd + 46 + name_len:cd + 46 + name_len + extra_len]
    struct.pack_into("<H", data, cd + 30, 0)
    eocd = data.rfind(b"PK\x05\x06")
    cd_size = struct.unpack_from("<I", data, eocd + 12)[0]
    struct.pack_into("<I", data, eocd + 12, cd_size - extra_len)
    open(os.path.join(d, "localextra.zip"), "wb").write(bytes(data))

    # Deflated bytes that inflate past the size both headers declare.
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_DEFLATED) as z:
        good(z)
        z.writestr("long.eml", b"y" * 3000)
    data = bytearray(raw.getvalue())
    for sig, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        pos = data.rfind(sig)
        struct.pack_into("<I", data, pos + at, 2000)
    open(os.path.join(d, "long.zip"), "wb").write(bytes(data))


def indexes(d):
    # Index entries the reader hands out in pages: forms of the array,
    # malformed ones, a damaged one, and one larger than its read buffer.
    texts = {
        "empty": "[]",
        "spaced": " \n[ ]\n ",
        "object": "{}",
        "tricky": '[1, "a,]\\"", {"b": [1, {"c": "]"}]}, [], null]',
        "double-comma": "[1,,2]",
        "trailing-comma": "[1,]",
        "unclosed": "[1, 2",
        "after": "[1] x",
        "blank": "",
        "large": json.dumps([{"id": "m%d" % i, "subject": "s,]}\"%d" % i, "to": [{"a": i}]} for i in range(3000)]),
    }
    for name, text in texts.items():
        write(d, "index-%s.zip" % name, lambda z: (good(z), z.writestr("index/messages.json", text)),
              compression=zipfile.ZIP_DEFLATED)
    write(d, "index-missing.zip", good)
    # The index's local header has a damaged signature: the reader leaves
    # it to libzip, which reads it.
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_DEFLATED) as z:
        good(z)
        z.writestr("index/messages.json", json.dumps([{"id": i} for i in range(50)]))
    data = bytearray(raw.getvalue())
    cd = data.rfind(b"PK\x01\x02")
    local = struct.unpack_from("<I", data, cd + 42)[0]
    data[local + 1] ^= 0xFF
    open(os.path.join(d, "index-badlocal.zip"), "wb").write(bytes(data))

    digests = {
        "digests": "AAA  a.txt\r\n\n  \nBBB\nCCC  b c.txt\nDDD  a.txt\nEEE\tlast.txt",
        "digests-tail": "AAA  a.txt\nBBB\n\n",
        "digests-empty": "",
    }
    for name, text in digests.items():
        write(d, "%s.zip" % name, lambda z: (good(z), z.writestr("checksums.sha256", text)),
              compression=zipfile.ZIP_DEFLATED)
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=zipfile.ZIP_STORED) as z:
        good(z)
        z.writestr("index/messages.json", '[{"id": "one"}, {"id": "two"}]')
    data = bytearray(raw.getvalue())
    data[data.find(b'"two"') + 1] ^= 0x01
    open(os.path.join(d, "index-crc.zip"), "wb").write(bytes(data))


def open_container(path, passphrase):
    blob = open(path, "rb").read()
    assert blob[:8] == b"MAIL\x00\x01\x00\x01", blob[:8]
    salt, iv, tag = blob[8:24], blob[24:36], blob[36:52]
    plain = AESGCM(key_of(passphrase, salt)).decrypt(iv, blob[52:] + tag, None)
    with zipfile.ZipFile(io.BytesIO(plain)) as z:
        assert z.testzip() is None
        for name in z.namelist():
            print(name)


def seal(zip_path, out, passphrase):
    plain = open(zip_path, "rb").read()
    salt, iv = os.urandom(16), os.urandom(12)
    sealed = AESGCM(key_of(passphrase, salt)).encrypt(iv, plain, None)
    open(out, "wb").write(b"MAIL\x00\x01\x00\x01" + salt + iv + sealed[-16:] + sealed[:-16])


if __name__ == "__main__":
    cmd = sys.argv[1]
    {"check": check, "flags": flags, "make": make, "indexes": indexes, "open": open_container, "seal": seal}[cmd](*sys.argv[2:])
