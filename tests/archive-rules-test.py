#!/usr/bin/env python3
"""The build's check of payload archives (tools/archive_rules.py).

    archive-rules-test.py BUILD_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import archive_rules  # noqa: E402

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build")
PLANNED_SIZE = 1_020_876


def entry(name, data=b"data", **kw):
    e = dict(name=name.encode("gbk") if isinstance(name, str) else name, data=data, method=8, flags=0,
             attributes=0x20, crc=None, local_name=None, shares=None, descriptor=None)
    e.update(kw)
    return e


def folder(name):
    return entry(name, b"", method=0, attributes=0x10)


def build(entries, count_delta=0):
    """A small ZIP writer in which every field can be set wrong."""
    local, central, offsets = b"", b"", []
    for e in entries:
        packed = zlib.compress(e["data"])[2:-4] if e["method"] == 8 else e["data"]
        crc = zlib.crc32(e["data"]) if e["crc"] is None else e["crc"]
        offset = len(local) if e["shares"] is None else offsets[e["shares"]]
        if e["shares"] is None:
            lname = e["local_name"] or e["name"]
            local += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, crc, len(packed),
                                 len(e["data"]), len(lname), 0) + lname + packed
            if e["flags"] & 8:
                said = len(packed) if e["descriptor"] is None else e["descriptor"]
                local += struct.pack("<IIII", 0x08074B50, crc, said, said)
        offsets.append(offset)
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, e["flags"], e["method"], 0, crc,
                               len(packed), len(e["data"]), len(e["name"]), 0, 0, 0, 0, e["attributes"],
                               offset) + e["name"]
    n = len(entries) + count_delta
    return local + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), len(local), 0)


class ArchiveRulesTest(unittest.TestCase):
    def test_stand_in_archive_has_its_planned_size(self):
        size = (BUILD / "payload" / "payload.zip").stat().st_size
        self.assertEqual(size, PLANNED_SIZE, f"the stand-in archive is {size - PLANNED_SIZE:+,} bytes off its plan")

    def test_names_follow_the_shared_table(self):
        rows = 0
        for line in (ROOT / "tests" / "entry-names.tsv").read_text(encoding="utf-8").splitlines():
            if not line or line.startswith("#"):
                continue
            name, expected = line.split("\t")
            got = archive_rules.output_path(b"C:\\T", name.encode("gbk"))
            self.assertEqual("refused" if got is None else got.decode("gbk"), expected, name)
            rows += 1
        self.assertGreater(rows, 30)

    def test_refused_archives_name_entry_and_reason(self):
        big = os.urandom(5000)
        cases = [
            ("method", [entry("a.txt"), entry("b.bin", method=12)], 'entry "b.bin"', "compression method 12"),
            ("encrypted", [entry("a.txt", flags=1)], 'entry "a.txt"', "encrypted"),
            ("climbing", [entry("../x.txt")], 'entry "../x.txt"', "refused"),
            ("colon", [entry("a:b")], 'entry "a:b"', "refused"),
            ("device", [entry("aux.dll")], 'entry "aux.dll"', "refused"),
            ("trailing dot", [folder("a./"), entry("a./b")], 'entry "a./"', "dot or a space"),
            ("trailing space", [entry("b ")], 'entry "b "', "dot or a space"),
            ("too long", [entry("n" * 240)], "n" * 240, "too long"),
            ("no folder entry", [entry("bin/a.dll")], 'entry "bin/a.dll"', "no earlier folder entry"),
            ("folder entry after", [entry("bin/a.dll"), folder("bin/")], 'entry "bin/a.dll"', "folder entry"),
            ("utf-8 name", [entry("浏览器.txt".encode("utf-8"), flags=0x800)], "entry", "GBK"),
            ("records left over", [entry("a"), entry("b")], "states 1 entries", "holds more", -1),
            ("count too high", [entry("a")], "states 2 entries", "holds 1", 1),
            ("crc", [entry("a"), entry("b", crc=7)], 'entry "b"', "CRC-32"),
            ("shared data", [entry("a", big), entry("b", big, shares=0)], 'entry "b"', "shares its data"),
            ("local name", [entry("a.txt", local_name=b"b.txt")], 'entry "a.txt"', "local header"),
            ("nul", [entry(b"safe\0../x")], "entry", "NUL"),
            ("folder with data", [entry("OrvikBrowser.exe"), entry("d.bin", big, attributes=0x10)], 'entry "d.bin"',
             "marked as a folder but carries 5000 bytes"),
            ("descriptor disagrees", [entry("OrvikBrowser.exe"), entry("s", b"x" * 125, method=0, flags=8, descriptor=26)],
             'entry "s"', "data descriptor does not agree"),
            ("browser in a top folder", [folder("OrvikBrowser/"), entry("OrvikBrowser/OrvikBrowser.exe")],
             "no OrvikBrowser.exe at its root", 'lies at "OrvikBrowser/OrvikBrowser.exe"'),
            ("no browser", [entry("a.txt")], "no OrvikBrowser.exe at its root", "the shortcut starts"),
            ("not gbk", [entry("OrvikBrowser.exe"), entry(b"\x81\x20.txt")], 'entry "\\x81 .txt"', "not valid GBK"),
        ]
        for label, entries, where, reason, *delta in cases:
            with self.subTest(label):
                data = build(entries, delta[0] if delta else 0)
                with self.assertRaises(archive_rules.Refused) as caught:
                    archive_rules.check(data)
                self.assertIn(where, str(caught.exception))
                self.assertIn(reason, str(caught.exception))

    def test_truncated_archive_is_refused(self):
        data = build([entry("a", os.urandom(3000))])
        with self.assertRaises(archive_rules.Refused):
            archive_rules.check(data[:-30])
        with self.assertRaises(archive_rules.Refused):
            archive_rules.check(data[:1000] + data[1200:])

    def test_accepted_archives(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = Path(tmp) / "tree"
            (tree / "bin" / "plugins").mkdir(parents=True)
            (tree / "OrvikBrowser.exe").write_bytes(os.urandom(40000))
            (tree / "bin" / "ovnet.dll").write_bytes(b"net" * 9000)
            (tree / "bin" / "plugins" / "empty.txt").write_bytes(b"")
            info_zip = Path(tmp) / "info-zip.zip"
            subprocess.run(["zip", "-qr", str(info_zip), "."], cwd=tree, check=True)
            self.assertIn(b"bin/plugins/empty.txt", archive_rules.check(info_zip.read_bytes()))

            python_zip = Path(tmp) / "python.zip"
            with zipfile.ZipFile(python_zip, "w", zipfile.ZIP_DEFLATED) as z:
                for path in sorted(tree.rglob("*")):
                    z.write(path, path.relative_to(tree).as_posix())
            self.assertEqual(len(archive_rules.check(python_zip.read_bytes())), 5)

            stored = build([folder("bin/"), entry("bin/a.dll", b"x" * 100, method=0), entry("OrvikBrowser.exe", b""),
                            entry("d", b"described", method=0, flags=8)])
            self.assertEqual(archive_rules.check(stored), [b"bin/", b"bin/a.dll", b"OrvikBrowser.exe", b"d"])
        names = archive_rules.check((BUILD / "payload" / "payload.zip").read_bytes())
        self.assertEqual(len(names), 6)

    def test_utf8_names_without_the_flag_are_refused_readably(self):
        # Info-ZIP's zip on Linux stores the file system's UTF-8 names unflagged.
        with tempfile.TemporaryDirectory() as tmp:
            tree = Path(tmp) / "tree"
            (tree / "资源" / "用户数据").mkdir(parents=True)
            (tree / "浏览器插件").mkdir()
            (tree / "OrvikBrowser.exe").write_bytes(b"exe")
            (tree / "资源" / "用户数据" / "录.txt").write_bytes(b"a")
            (tree / "浏览器插件" / "扩展.dll").write_bytes(b"b")
            archive = Path(tmp) / "linux.zip"
            subprocess.run(["zip", "-qr", str(archive), "."], cwd=tree, check=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
            with self.assertRaises(archive_rules.Refused) as caught:
                archive_rules.check(archive.read_bytes())
            message = str(caught.exception)
            self.assertIn("UTF-8 names without the flag", message)
            self.assertIn('"资源/用户数据/录.txt"', message)

    def test_the_readmes_bsdtar_recipe_is_accepted(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = Path(tmp) / "OrvikBrowser"
            (tree / "浏览器插件").mkdir(parents=True)
            (tree / "OrvikBrowser.exe").write_bytes(os.urandom(3000))
            (tree / "浏览器插件" / "扩展.dll").write_bytes(b"dll" * 1000)
            archive = Path(tmp) / "browser.zip"
            subprocess.run(["bsdtar", "--format", "zip", "--options", "zip:hdrcharset=CP936", "-cf", str(archive),
                            "-C", str(tree), "."], check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertIn("./浏览器插件/扩展.dll".encode("gbk"), archive_rules.check(archive.read_bytes()))

    def test_a_gbk_name_that_is_also_utf8_is_read_as_gbk(self):
        # 录 is C2 BC in GBK, which is valid UTF-8 too; alone among GBK names it is GBK.
        data = build([entry("OrvikBrowser.exe"), entry("录.txt"), entry("浏览器.txt")])
        self.assertIn("录.txt".encode("gbk"), archive_rules.check(data))

    def test_build_stops_on_a_refused_archive(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = Path(tmp) / "bad.zip"
            bad.write_bytes(build([entry("bin/a.dll")]))
            run = subprocess.run([sys.executable, str(ROOT / "tools" / "make-block.py"), str(bad),
                                  str(Path(tmp) / "out.block")], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn('entry "bin/a.dll"', run.stderr)
            self.assertFalse((Path(tmp) / "out.block").exists())



class PackPayloadTest(unittest.TestCase):
    """make PAYLOAD=DIR: tools/pack-payload.py."""

    def pack(self, tree, out, tz="UTC"):
        return subprocess.run([sys.executable, str(ROOT / "tools" / "pack-payload.py"), str(tree), str(out)],
                              capture_output=True, text=True, env=dict(os.environ, PAYLOAD_TZ=tz))

    def test_a_browser_folder_is_packed_with_the_installers_rules(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = Path(tmp) / "OrvikBrowser"
            (tree / "资源" / "空").mkdir(parents=True)
            (tree / "OrvikBrowser.exe").write_bytes(os.urandom(3000))
            (tree / "资源" / "用户数据.txt").write_bytes("数据".encode("utf-8"))
            (tree / "资源" / "empty.txt").write_bytes(b"")
            os.utime(tree / "OrvikBrowser.exe", (0, 1_500_000_001))  # 2017-07-14 02:40:01 UTC
            os.utime(tree / "资源" / "empty.txt", (0, 100_000))  # 1970
            out = Path(tmp) / "a.zip"
            run = self.pack(tree, out)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("before 1980", run.stderr)
            data = out.read_bytes()
            names = archive_rules.check(data)
            self.assertEqual(names, [n.encode("gbk") for n in
                                     ["OrvikBrowser.exe", "资源/", "资源/empty.txt", "资源/空/", "资源/用户数据.txt"]])
            with zipfile.ZipFile(out) as z:
                infos = {i.orig_filename.encode("cp437").decode("gbk"): i for i in z.infolist()}
                self.assertTrue(all(i.flag_bits & 0x800 == 0 for i in infos.values()))
                exe = infos["OrvikBrowser.exe"]
                self.assertEqual(exe.date_time, (2017, 7, 14, 2, 40, 0))  # rounded down
                self.assertEqual(exe.compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(infos["资源/empty.txt"].date_time, (1980, 1, 1, 0, 0, 0))
                self.assertEqual(z.read(infos["资源/用户数据.txt"]), "数据".encode("utf-8"))
                self.assertEqual(infos["资源/空/"].external_attr & 0x10, 0x10)
            again = Path(tmp) / "b.zip"
            self.pack(tree, again)
            self.assertEqual(again.read_bytes(), data, "the same folder gives the same bytes")
            shanghai = Path(tmp) / "c.zip"
            self.pack(tree, shanghai, "Asia/Shanghai")
            with zipfile.ZipFile(shanghai) as z:
                self.assertEqual(z.getinfo("OrvikBrowser.exe").date_time, (2017, 7, 14, 10, 40, 0))

    def test_names_the_installer_cannot_hold_are_refused_with_the_path(self):
        for label, names, message in [("emoji", ["OrvikBrowser.exe", "笑😀.txt"], "笑😀.txt"),
                                      ("hangul", ["OrvikBrowser.exe", "한국어.txt"], "한국어.txt"),
                                      ("case", ["OrvikBrowser.exe", "a.DLL", "A.dll"], "differ only in case"),
                                      ("no browser", ["browser.exe"], "no OrvikBrowser.exe at its root")]:
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                tree = Path(tmp) / "tree"
                tree.mkdir()
                for n in names:
                    (tree / n).write_bytes(b"x")
                run = self.pack(tree, Path(tmp) / "out.zip")
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(message, run.stderr)
                self.assertFalse((Path(tmp) / "out.zip").exists())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
