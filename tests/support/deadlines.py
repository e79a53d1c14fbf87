"""Waits of the test scripts with deadlines of their own: one that runs out
fails the test at once, saying what it waited for, instead of holding the
script until a timeout of ctest or of a subprocess ends it minutes later
without a word."""
import subprocess
import threading


class Overdue(AssertionError):
    pass


def within(seconds, what, call, *arguments):
    """call(*arguments)'s result, or Overdue naming what when it takes longer
    than seconds. The call runs on a thread of its own, left behind when it
    is overdue (a read from a pipe cannot be interrupted); the caller ends
    the process that keeps it waiting."""
    outcome = {}

    def run():
        try:
            outcome["value"] = call(*arguments)
        except BaseException as error:  # handed to the caller
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(seconds)
    if thread.is_alive():
        raise Overdue("%s did not come within %g s" % (what, seconds))
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def read_line(stream, seconds, what):
    """The next line of a child's output, within seconds."""
    return within(seconds, what, stream.readline)


def wait(process, seconds, what):
    """The child's exit status, within seconds; the child is killed when it
    is overdue, so that nothing is left running."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Overdue("%s did not come within %g s" % (what, seconds)) from None
