"""Attaches to lpc-sim's console on its pseudo-terminal with pyserial, as a
user's serial program would: waits for the first file, asks for the battery
reading (b) and the next file (n), and prints what came back; it ends the
simulator itself once the pass is over, as a user closing the session would."""
import re
import subprocess
import sys
import time

import serial

sim, elf, card = sys.argv[1:4]
proc = subprocess.Popen([sim, elf, "--card", card, "--pty", "--seconds", "60"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
path = re.search(r"console on (\S+)", proc.stderr.readline().decode()).group(1)
port = serial.Serial(path, 115200, timeout=0.1)
seen = b""
deadline = time.time() + 60


def wait_for(text):
    global seen
    while text not in seen and time.time() < deadline:
        seen += port.read(512)
    return text in seen


ok = wait_for(b"[audioStart]")
port.write(b"b")
ok = ok and wait_for(b"Batt: ")
port.write(b"n")
ok = ok and wait_for(b"Played all, starting over...")
port.close()
proc.terminate()
proc.wait(timeout=10)
sys.stdout.write(seen.decode("latin-1"))
sys.exit(0 if ok else 1)
