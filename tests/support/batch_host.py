"""The command-line host in --batch mode, for the test scripts that make
many calls in one process (a process start under Wine costs far more than
a call): a line in, an answer out, each within a deadline."""
import subprocess

import deadlines


class Host:
    """command: the host's command line up to its --batch, e.g.
    [WINE_RUN, "--as", "faults", HOST]."""

    def __init__(self, command, call_seconds):
        self.call_seconds = call_seconds
        self.process = subprocess.Popen(command + ["--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def call(self, *fields):
        self.process.stdin.write(("\t".join(fields) + "\n").encode("ascii"))
        self.process.stdin.flush()
        answer = deadlines.read_line(self.process.stdout, self.call_seconds,
                                     "the host's answer to %s" % " ".join(fields))
        if not answer:
            raise AssertionError("the host stopped")
        return answer.decode("latin-1").rstrip("\r\n")

    def close(self):
        self.process.stdin.close()
        deadlines.wait(self.process, self.call_seconds, "the host's end")
        self.process.stdout.close()
