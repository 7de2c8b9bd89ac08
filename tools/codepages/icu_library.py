"""Opens ICU's common library (libicuuc) through ctypes, whatever version is installed.

ICU's C functions carry the library's major version in their names (ucnv_open_72) unless ICU
was built without renaming; `open_icu` finds the library and that suffix, and `icu_function`
looks a function up by its plain name.
"""

import ctypes
import ctypes.util
import glob
import os
import re

_opened = None


def _candidates():
    found = ctypes.util.find_library("icuuc")
    if found:
        yield found
    # find_library reads the linker cache; a library outside it is looked for in the usual places.
    paths = []
    for pattern in ("/usr/lib/*/libicuuc.so.*", "/usr/lib/libicuuc.so.*",
                    "/usr/local/lib/libicuuc.so.*", "/usr/local/lib/*/libicuuc.so.*"):
        paths += glob.glob(pattern)
    major = lambda p: int(re.search(r"\.so\.(\d+)", p).group(1))
    yield from sorted(paths, key=major, reverse=True)


def open_icu():
    """(library, suffix) of the installed libicuuc; exits with a clear message when there is none."""
    global _opened
    if _opened:
        return _opened
    for name in _candidates():
        try:
            lib = ctypes.CDLL(name)
        except OSError:
            continue
        m = re.search(r"\.so\.(\d+)", os.path.basename(name))
        for suffix in (["_" + m.group(1)] if m else []) + [""]:
            if hasattr(lib, "ucnv_open" + suffix):
                _opened = (lib, suffix)
                return _opened
    raise SystemExit("ICU's common library (libicuuc) is not installed; run scripts/setup.sh")


def icu_function(name):
    """The ICU function or symbol of that plain name (ucnv_open, UCNV_TO_U_CALLBACK_STOP)."""
    lib, suffix = open_icu()
    return getattr(lib, name + suffix)
