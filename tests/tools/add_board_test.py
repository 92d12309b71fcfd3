#!/usr/bin/env python3
"""tools/add-board on scratch copies of the files it reads and writes (no
build): what it writes for a boot-program and a write-kernel board, the frames
it computes against the documented ones, and the arguments it refuses without
writing anything. Usage: add_board_test.py SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TABLE = "tests/support/pinned_table.h"
SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
COPIED = ["deliverables.txt", "README.md", "shell/profiles", "sim/boards", "sim/kernels",
          "tests/support/pinned_table.h", "docs/man",
          "tools/add-board", "tools/board-lists", "docs/user-guide", "sim/README.md"]


def srecords(path):
    """(type, address, data) of every record; fails on a wrong checksum."""
    out = []
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    for line in lines:
        raw = bytes.fromhex(line[2:])
        assert raw[0] == len(raw) - 1, line
        assert (sum(raw[:-1]) + raw[-1]) & 0xFF == 0xFF, "checksum of " + line
        size = {"0": 2, "3": 4, "7": 4}[line[1]]
        out.append((line[1], int.from_bytes(raw[1:1 + size], "big"), raw[1 + size:-1]))
    return out


class AddBoard(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tavo-add-board-")
        for path in COPIED:
            source, target = os.path.join(SOURCE, path), os.path.join(self.root, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            (shutil.copytree if os.path.isdir(source) else shutil.copy)(source, target)

        taken = self.text("deliverables.txt")
        free = (n for n in range(9000, 10000) if f"tavo{n}|" not in taken)
        # Numbers no board of the tree has, so that the test runs in a tree
        # that has had boards added as well.
        self.boot, self.kernel, self.spare = next(free), next(free), next(free)

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(self.root, "tools/add-board"),
                               "--root", self.root, *args], capture_output=True, text=True)

    def text(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            return f.read()

    def check_byte(self, number):
        board = self.text(f"sim/boards/board_{number}.cpp")
        code = re.search(r"\.deviceCode = \{([^}]*)\}", board).group(1).split(",")
        total = sum(ord(x.strip()[1]) if "'" in x else int(x, 0) for x in code)
        return (-(0x10 + 0x04 + total)) & 0xFF

    def snapshot(self):
        files = {}
        for folder, _, names in os.walk(self.root):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    files[os.path.relpath(os.path.join(folder, name), self.root)] = f.read()
        return files

    def rows(self, program):
        return len(re.findall(rf'\{{"{program}",', self.text("tests/support/pinned_table.h")))

    def test_a_boot_program_board_gets_its_computed_facts_everywhere(self):
        n = self.boot
        r = self.run_tool("--like", "tavo1653", "--program", f"tavo{n}", "--chip", f"H8SX/{n}",
                          "--clock", "48 MHz", "--flash", "384KiB")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.text("deliverables.txt").endswith(
            f"tavo{n}|H8SX/{n}|48 MHz|H8SX|boot program\n"))
        profile = self.text(f"shell/profiles/tavo{n}.cpp")
        # The facts and the --like board's differences; the base computes the rest.
        self.assertIn(f'.number = "{n}"', profile)
        self.assertIn(f'.chip = "H8SX/{n}"', profile)
        self.assertIn(".boardClockHz = 48'000'000", profile)
        self.assertIn(".flashSize = 384 * 1024", profile)
        self.assertIn("BootProgramBase(kBoard, kBoot)", profile)
        self.assertNotIn("parameterFileName", profile)
        self.assertLess(profile.count("\n"), 60, "a profile is its differences, not a copy")
        # 48 MHz over 4 is 12.00 MHz, 1200 units of 10 kHz.
        self.assertIn("kBoot.frequencyField == 0x04B0", profile)
        self.assertIn("0x3F, 0x07, 0x01, 0x80, 0x04, 0xB0, 0x02, 0x04, 0x02, 0x7D", profile)
        table = self.text("tests/support/pinned_table.h")
        for text in (f'"H8SX{n} FLASH ROM WRITER "', '"48MHz専用"', f'"tavo{n}.par"'):
            self.assertIn(text, table)
        board = self.text(f"sim/boards/board_{n}.cpp")
        self.assertIn(".frequency = 1200,", board)
        self.assertIn(f"Board{n}()", board)
        # Its device code is one no other board's check accepts.
        check = self.check_byte(str(n))
        self.assertIn(f"DeviceSelectionCheckByte(kBoot.deviceCode) == 0x{check:02X}", profile)
        self.assertNotIn(check, [self.check_byte(n) for n in ("1622", "1653", "1657", "7211")])
        self.assertEqual(self.rows(f"tavo{n}"), self.rows("tavo1653"))
        self.assertIn(f"| H8SX{n}ではありません | tavo{n} | The chip on the board is not an H8SX/{n}.",
                      self.text("docs/user-guide/status-messages.md"))
        self.assertIn(f"| `tavo{n}` | H8SX/{n}, 48 MHz |", self.text("README.md"))
        # The last of the programs that share the --like board's wiring row.
        self.assertRegex(self.text("docs/user-guide/wiring.md"),
                         rf"\n\| [^|]*`tavo1653`[^|]*, `tavo{n}` \| clear DTR")
        self.assertIn(f"| `tavo{n}` | nothing | `tavo{n}.par` |",
                      self.text("docs/user-guide/desktop-programs.md"))
        check_lists = subprocess.run([sys.executable, os.path.join(self.root, "tools/board-lists"),
                                      "--check", "--root", self.root])
        self.assertEqual(check_lists.returncode, 0)

    def test_the_documented_frames_come_out_of_the_documented_clocks(self):
        for like, clock, frame in (
                ("tavo1622", "50 MHz", "0x3F, 0x07, 0x01, 0x80, 0x04, 0xE2, 0x02, 0x04, 0x02, 0x4B"),
                ("tavo1657", "35 MHz", "0x3F, 0x07, 0x01, 0x80, 0x03, 0x6B, 0x02, 0x04, 0x02, 0xC3"),
                ("tavo7211", "160 MHz", "0x3F, 0x07, 0x01, 0x80, 0x03, 0xE8, 0x02, 0x04, 0x04, 0x44")):
            with self.subTest(like=like):
                program = f"tavo{self.spare}"
                r = self.run_tool("--like", like, "--program", program, "--chip", "X/" + like[4:],
                                  "--clock", clock, "--flash", "512KiB", "--device-code", "01020304")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(frame, self.text(f"shell/profiles/{program}.cpp"))
                self.spare += 1
                while f"tavo{self.spare}|" in self.text("deliverables.txt"):
                    self.spare += 1

    def test_a_write_kernel_board_gets_a_simulation_kernel_with_sound_records(self):
        n = self.kernel
        r = self.run_tool("--like", "tavo3052", "--program", f"tavo{n}", "--chip", f"H8/{n}",
                          "--clock", "25 MHz", "--flash", "512KiB")
        self.assertEqual(r.returncode, 0, r.stderr)
        new = srecords(os.path.join(self.root, f"sim/kernels/wk{n}.s"))
        old = srecords(os.path.join(self.root, "sim/kernels/wk3052.s"))
        self.assertEqual([(t, a, len(d)) for t, a, d in new], [(t, a, len(d)) for t, a, d in old])
        data = b"".join(d for t, _, d in new if t == "3")
        self.assertTrue(data.startswith(f"TAVO-SIM WRITE KERNEL FOR H8/{n}".encode()))
        self.assertNotIn(0xAA, data, "an echo of 0xAA would end the host's erase wait")
        self.assertEqual(new[-1][0], "7")
        profile = self.text(f"shell/profiles/tavo{n}.cpp")
        self.assertIn("WriteKernelH8Base(kBoard, kRates)", profile)
        self.assertLess(profile.count("\n"), 60, "a profile is its differences, not a copy")
        self.assertEqual(self.rows(f"tavo{n}"), self.rows("tavo3052"))
        self.assertIn(f'"wk{n}.s"', self.text("tests/support/pinned_table.h"))

    def test_a_write_kernel_rate_the_new_clock_cannot_make_is_refused_or_given(self):
        n = self.kernel
        args = ["--like", "tavo3052", "--program", f"tavo{n}", "--chip", f"H8/{n}",
                "--clock", "20 MHz", "--flash", "512KiB"]
        before = self.snapshot()
        r = self.run_tool(*args)
        self.assertEqual(r.returncode, 2)
        self.assertIn("115200 bit/s is 8.5 % off at 20 MHz", r.stderr)
        self.assertEqual(self.snapshot(), before)
        r = self.run_tool(*args, "--rate", "57600")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("KernelFactsOf(kH8Kernel, kBoard, kKernelBootEntryBitRate, 57600)",
                      re.sub(r"\s+", " ", self.text(f"shell/profiles/tavo{n}.cpp")).replace("( ", "("))
        self.assertIn(".kernelRate = 57600,", self.text(f"sim/boards/board_{n}.cpp"))
        row = re.search(rf'\{{"tavo{n}", KernelEntry::[^}}]*', self.text(TABLE)).group(0)
        self.assertIn(" 57600,", row)

    def test_refused_arguments_write_nothing(self):
        before = self.snapshot()
        cases = [
            (["--like", "tavo9999"], "not in deliverables.txt"),
            (["--program", "tavo1653"], "already"),
            (["--program", "board1"], "tavoNUMBER"),
            (["--clock", "12.5 MHz"], "whole number of MHz"),
            (["--like", "tavo7211", "--clock", "161 MHz"], "multiple of 160 kHz"),
            (["--flash", "lots"], "not a size"),
            (["--device-code", "123"], "eight hex digits"),
            (["--like", "tavo3052", "--device-code", "01020304"], "boot-program board"),
            (["--rate", "57600"], "write-kernel board"),
        ]
        base = {"--like": "tavo1653", "--program": f"tavo{self.boot}", "--chip": "H8SX/1655",
                "--clock": "48 MHz", "--flash": "384KiB"}
        for change, why in cases:
            with self.subTest(change=change):
                args = dict(base)
                args.update(dict(zip(change[::2], change[1::2])))
                r = self.run_tool(*[x for kv in args.items() for x in kv])
                self.assertEqual(r.returncode, 2)
                self.assertIn(why, r.stderr)
                self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
