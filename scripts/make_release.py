#!/usr/bin/env python3
"""Makes a release for the update feed from two bundles.

  make_release.py keygen KEYFILE
      Writes a new signing key (base64 of the 32-byte Ed25519 seed, mode 0600)
      and prints its public key, the value of KIRRO_UPDATE_KEY.

  make_release.py make --key KEYFILE --new NEW/Kirro.app --version 1.0.1
                       [--old OLD/Kirro.app --from 1.0.0] --base-url URL --out DIR
      Writes into DIR the signed archive Kirro-<version>.tar.gz, a signed
      delta Kirro-<from>-<version>.delta when an old bundle is given, and the
      feed entry feed.json naming both under URL. Release notes come from the
      new bundle's assets (release-notes/mac/<version>.md).

Signatures are Ed25519 over the file's SHA-256 digest, in standard base64.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import stat
import sys
import tarfile
import zlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

DELTA_MAGIC = b"zolt delta 1\n"


def fail(message):
    print("make_release: " + message, file=sys.stderr)
    sys.exit(1)


def load_key(path):
    try:
        with open(path, "rb") as f:
            seed = base64.b64decode(f.read().strip(), validate=True)
    except (OSError, ValueError) as e:
        fail("cannot read the signing key %s: %s" % (path, e))
    if len(seed) != 32:
        fail("the signing key %s is not 32 bytes of base64" % path)
    return Ed25519PrivateKey.from_private_bytes(seed)


def public_key(key):
    raw = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return base64.b64encode(raw).decode()


def sign_file(key, path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return base64.b64encode(key.sign(h.digest())).decode()


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def uvarint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def check_bundle(path):
    if not path.endswith(".app") or not os.path.isdir(path):
        fail("%s is not a bundle folder ending in .app" % path)
    if not os.path.isfile(os.path.join(path, "Contents", "MacOS", "kirro")):
        fail("%s holds no Contents/MacOS/kirro" % path)


def walk(bundle):
    """Every folder, link and file inside the bundle, parents first, sorted."""
    items = []
    for root, dirs, files in os.walk(bundle, followlinks=False):
        dirs.sort()
        rel_root = os.path.relpath(root, bundle)
        names = sorted(dirs + files)
        for name in names:
            full = os.path.join(root, name)
            rel = name if rel_root == "." else rel_root + "/" + name
            items.append((rel, full))
        # Links to folders are entries, not places to walk into.
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
    return items


def make_archive(bundle, out):
    name = os.path.basename(bundle.rstrip("/"))

    def clean(info):
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        if not (info.isfile() or info.isdir() or info.issym()):
            fail("%s is neither a file, a folder nor a link" % info.name)
        if info.issym() and (info.linkname.startswith("/") or not inside(info.name, info.linkname)):
            fail("the link %s points outside the bundle" % info.name)
        return info

    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as t:
        t.add(bundle, arcname=name, recursive=False, filter=clean)
        for rel, full in walk(bundle):
            t.add(full, arcname=name + "/" + rel, recursive=False, filter=clean)


def inside(path, link):
    """Whether link, relative to the folder of path, stays inside the tree."""
    parts = [p for p in path.split("/")[:-1] if p]
    for p in link.split("/"):
        if p in ("", "."):
            continue
        if p == "..":
            if not parts:
                return False
            parts.pop()
        else:
            parts.append(p)
    return bool(parts)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def make_delta(old, new, from_version, version, out):
    """A delta whose changed and new files ship whole; unchanged files are
    copied from the installed bundle."""
    entries, blobs = [], []
    for rel, full in walk(new):
        st = os.lstat(full)
        if stat.S_ISLNK(st.st_mode):
            target = os.readlink(full)
            if target.startswith("/") or not inside(rel, target):
                fail("the link %s points outside the bundle" % rel)
            entries.append({"path": rel, "link": target})
        elif stat.S_ISDIR(st.st_mode):
            entries.append({"path": rel, "dir": True})
        elif stat.S_ISREG(st.st_mode):
            content = file_bytes(full)
            entry = {"path": rel, "mode": stat.S_IMODE(st.st_mode) & 0o777, "size": len(content),
                     "sha256": hashlib.sha256(content).hexdigest()}
            old_path = os.path.join(old, rel)
            if (os.path.isfile(old_path) and not os.path.islink(old_path)
                    and file_bytes(old_path) == content):
                entry["from"] = rel
            else:
                blob = deflate_raw(content)
                entry["data"] = len(blob)
                blobs.append(blob)
            # The tooling leaves zero values out.
            for k in ("mode", "size"):
                if entry.get(k) == 0:
                    del entry[k]
            entries.append(entry)
        else:
            fail("%s is neither a file, a folder nor a link" % rel)
    index = json.dumps({"from": from_version, "version": version, "entries": entries},
                       ensure_ascii=False, separators=(",", ":")).encode()
    packed = deflate_raw(index)
    with open(out, "wb") as f:
        f.write(DELTA_MAGIC)
        f.write(uvarint(len(packed)))
        f.write(packed)
        for blob in blobs:
            f.write(blob)


def note_sections(text):
    header = re.compile(r"^# (\S+)[ \t]*$", re.M)
    out, code, start = {}, None, None
    for m in header.finditer(text):
        if code is not None:
            out[code] = text[start:m.start()].strip()
        code, start = m.group(1), m.end()
    if code is not None:
        out[code] = text[start:].strip()
    return out


def release_notes(bundle, version):
    path = os.path.join(bundle, "Contents", "Resources", "assets", "release-notes", "mac", version + ".md")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None, None
    sections = note_sections(text)
    return sections.get("en", text.strip()), sections or None


def make(args):
    key = load_key(args.key)
    check_bundle(args.new)
    if args.old:
        check_bundle(args.old)
        if not args.from_version:
            fail("--old needs --from, the version of the old bundle")
    os.makedirs(args.out, exist_ok=True)
    base = args.base_url.rstrip("/")

    archive = "Kirro-%s.tar.gz" % args.version
    make_archive(args.new, os.path.join(args.out, archive))
    feed = {"version": args.version}
    notes, localized = release_notes(args.new, args.version)
    if localized:
        feed["localized"] = localized
    if notes:
        feed["notes"] = notes
    path = os.path.join(args.out, archive)
    feed.update({"url": base + "/" + archive, "size": os.path.getsize(path), "signature": sign_file(key, path)})

    if args.old:
        delta = "Kirro-%s-%s.delta" % (args.from_version, args.version)
        path = os.path.join(args.out, delta)
        make_delta(args.old, args.new, args.from_version, args.version, path)
        feed["deltas"] = [{"from": args.from_version, "url": base + "/" + delta, "size": os.path.getsize(path),
                           "signature": sign_file(key, path)}]
    with open(os.path.join(args.out, "feed.json"), "w", encoding="utf-8") as f:
        json.dump(feed, f, ensure_ascii=False, indent=2)
        f.write("\n")
    print(os.path.join(args.out, "feed.json"))


def keygen(args):
    key = Ed25519PrivateKey.generate()
    seed = key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                             serialization.NoEncryption())
    fd = os.open(args.keyfile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(base64.b64encode(seed).decode() + "\n")
    print(public_key(key))


def main():
    p = argparse.ArgumentParser(description="Signed update archives, deltas and feed entries.")
    sub = p.add_subparsers(dest="command", required=True)
    k = sub.add_parser("keygen", help="write a new signing key and print its public key")
    k.add_argument("keyfile")
    k.set_defaults(run=keygen)
    m = sub.add_parser("make", help="make the archive, the delta and the feed entry")
    m.add_argument("--key", required=True, help="file with the base64 Ed25519 seed")
    m.add_argument("--new", required=True, help="the new bundle (Kirro.app)")
    m.add_argument("--version", required=True, help="the new bundle's version")
    m.add_argument("--old", help="the bundle the delta updates from")
    m.add_argument("--from", dest="from_version", help="the old bundle's version")
    m.add_argument("--base-url", required=True, help="where the files will be served")
    m.add_argument("--out", required=True, help="folder for the files")
    m.set_defaults(run=make)
    args = p.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
