"""A Ctrl-C that lands while the module starts (a script interrupted as soon as it starts) is
raised by the import, as in any import, and the module imported again watches the main thread's
waits as usual."""

from test_interrupted_waits import DEFAULT, run_hosts

# Ctrl-C, sent as the module's start-up first runs Python code: the handler runs there.
CTRL_C_AS_THE_MODULE_STARTS = DEFAULT + """
starting = []
def aim(frame, event, arg):
    if event == "c_call" and getattr(arg, "__name__", "") == "exec_dynamic":
        starting.append(True)
    elif event == "call" and starting:
        sys.setprofile(None)
        send()
sys.setprofile(aim)
try:
    import veltrane_embedded
    seen = ["imported"]
except KeyboardInterrupt:
    seen = ["KeyboardInterrupt"]
sys.setprofile(None)
seen.append("veltrane_embedded" in sys.modules)
"""


def test_a_ctrl_c_as_the_module_starts_fails_the_import_and_the_next_import_watches(tmp_path):
    # The host imports the module again, then its Ctrl-C meets a write waiting for a lock.
    [[outcome, written, seen]] = run_hosts(tmp_path, [
        ("retrying write", CTRL_C_AS_THE_MODULE_STARTS, "")])
    assert seen == ["KeyboardInterrupt", False]
    name, text, seconds = outcome
    assert (name, text) == ("KeyboardInterrupt", "")
    assert seconds < 5  # the lock is held 20 s
    assert written == []
