"""usbsim as a child process for the CLI checks: its own device, registry and drive folders,
bounded waits, and a stop that cannot hang."""

import os
import select
import signal
import subprocess
import time


class Usbsim:
    def __init__(self, binary, root, plugs, registry_values=None, extra=()):
        self.binary = binary
        self.root = root
        self.devices = os.path.join(root, "dev")
        self.registry = os.path.join(root, "reg")
        self.drives = os.path.join(root, "drives")
        os.makedirs(self.devices, exist_ok=True)
        os.makedirs(os.path.join(self.drives, "c"), exist_ok=True)
        key = os.path.join(self.registry, "HKLM", "System", "CurrentControlSet", "Services", "TapUsbFilter")
        os.makedirs(key, exist_ok=True)
        if registry_values:
            lines = ["; Tenrec registry key", "",
                     "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\TapUsbFilter]"]
            for name, value in registry_values.items():
                lines.append("\"%s\"=dword:%08x" % (name, value))
            with open(os.path.join(key, ".values.reg"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        args = [binary, "--device-dir", self.devices, "--registry-dir", self.registry]
        for plug in plugs:
            args += ["--plug", plug]
        args += list(extra)
        self.env = dict(os.environ, TENREC_DRIVE_ROOT=self.drives)
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.lines = []

    def wait_ready(self, timeout=20.0):
        """True once usbsim printed "ready"; False when it exited or the time ran out."""
        deadline = time.monotonic() + timeout
        buffer = b""
        fd = self.process.stdout.fileno()
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(fd, 4096)
            if not chunk:
                return False
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text == "ready" or text.startswith("{\"ready\""):
                    return True
                self.lines.append(text)
        return False

    def ctl(self, *words, timeout=20):
        result = subprocess.run([self.binary, "ctl", "--device-dir", self.devices] + list(words),
                                capture_output=True, timeout=timeout, env=self.env)
        return result.returncode, result.stdout.decode(errors="replace")

    def wait_gone(self, number, timeout=10.0):
        path = os.path.join(self.devices, "VAVARUZOD%d" % number)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not os.path.exists(path):
                return True
            time.sleep(0.02)
        return False

    def stop(self, timeout=10.0):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
