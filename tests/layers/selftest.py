#!/usr/bin/env python3
"""Self-test of the structure checks: each runs on planted faults and must
fail naming them, and on what is sound and must pass.

check-layers runs on a small tree written here: sound as written, then
with one planted edge at a time. check-static-init runs on the objects
that this folder's fixtures compile to, with the build's own flags (so
that the sanitizers' constructors are among them).

usage: selftest.py SCRIPTS_DIR FIXTURE_OBJECTS
"""

import os
import shutil
import subprocess
import sys
import tempfile

SOUND_TREE = {
    "src/base/CMakeLists.txt": "add_library(ziz_base OBJECT a.cpp)\n",
    "src/base/a.h": "#include <stdint.h>\n",
    "src/base/a.cpp": '#include "base/a.h"\n#include "a.h"\n',
    "src/os/CMakeLists.txt":
        "add_library(ziz_os OBJECT m.cpp)\n"
        "# target_link_libraries(ziz_os PUBLIC ziz_client)\n"
        "target_link_libraries(ziz_os PUBLIC ziz_base)\n",
    "src/os/m.h": '#include "base/a.h"\n',
    "src/os/m.cpp": '#include "os/m.h"\n#include <net/if.h>\n#include <sys/types.h>\n',
    "src/scalar/CMakeLists.txt":
        "add_library(ziz_scalar OBJECT v.cpp)\n"
        "target_link_libraries(ziz_scalar PUBLIC\n  ziz_datefmt ziz_os ziz_base)\n",
    "src/scalar/v.h": "\n",
    "src/scalar/v.cpp": '#include "scalar/v.h"\n#include "datefmt/d.h"\n#include "os/m.h"\n',
    "src/datefmt/CMakeLists.txt":
        "add_library(ziz_datefmt OBJECT d.cpp)\n"
        "target_link_libraries(ziz_datefmt PUBLIC ziz_scalar ziz_base)\n",
    "src/datefmt/d.h": "\n",
    "src/datefmt/d.cpp": '#include "datefmt/d.h"\n#include "scalar/v.h"\n',
    "src/client/CMakeLists.txt":
        "add_library(ziz_client OBJECT c.cpp)\n"
        "target_link_libraries(ziz_client PUBLIC ziz_scalar ziz_os ziz_base)\n",
    "src/client/c.h": '#include "zizorevu/pub.h"\n',
    "src/client/c.cpp": '#include "client/c.h"\n#include "scalar/v.h"\n#include "../os/m.h"\n',
    "src/paramfiles/CMakeLists.txt":
        "add_library(ziz_paramfiles OBJECT p.cpp)\n"
        "target_link_libraries(ziz_paramfiles PUBLIC ziz_os)\n",
    "src/paramfiles/p.h": "\n",
    "src/paramfiles/p.cpp": '#include "paramfiles/p.h"\n#include "os/m.h"\n',
    "include/zizorevu/pub.h": "#include <stddef.h>\n",
    "examples/e.c": "#include <stdio.h>\n#include <zizorevu/pub.h>\n",
}

# (name, file planted into the sound tree, its text, what the report must
# hold; None for a tree that must pass)
LAYER_CASES = [
    ("sound tree", None, None, None),
    ("upward include", "src/os/up.cpp", '#include "os/m.h"\n\n#include "scalar/v.h"\n',
     "src/os/up.cpp:3: includes scalar/v.h: os (layer 2 OS) may not use scalar (layer 4 values)"),
    ("upward include from a header", "src/base/b.h", '#include "os/m.h"\n',
     "src/base/b.h:1: includes os/m.h: base (layer 1 base) may not use os (layer 2 OS)"),
    ("upward include by a relative path", "src/base/r.cpp", '#include "../os/m.h"\n',
     "src/base/r.cpp:1: includes ../os/m.h: base (layer 1 base) may not use os (layer 2 OS)"),
    ("upward include in brackets", "src/base/k.cpp", "#include <os/m.h>\n",
     "src/base/k.cpp:1: includes os/m.h: base (layer 1 base) may not use os (layer 2 OS)"),
    ("upward target", "src/os/CMakeLists.txt",
     "add_library(ziz_os OBJECT m.cpp)\n"
     "target_link_libraries(ziz_os PUBLIC ziz_base\n  ziz_scalar)\n",
     "src/os/CMakeLists.txt:3: ziz_os links ziz_scalar: os (layer 2 OS) may not use scalar "
     "(layer 4 values)"),
    ("unknown target", "src/os/CMakeLists.txt",
     "add_library(ziz_os OBJECT m.cpp)\ntarget_link_libraries(ziz_os PUBLIC ziz_base ziz_gone)\n",
     "src/os/CMakeLists.txt:2: ziz_os links ziz_gone, which no subsystem defines"),
    ("session uses host files", "src/client/h.cpp", '#include "paramfiles/p.h"\n',
     "src/client/h.cpp:1: includes paramfiles/p.h: client (layer 8 session) may not use paramfiles "
     "(layer 8' host files)"),
    ("host files use the session", "src/paramfiles/s.cpp", '#include "client/c.h"\n',
     "src/paramfiles/s.cpp:1: includes client/c.h: paramfiles (layer 8' host files) may not use client "
     "(layer 8 session)"),
    ("include of a target not named", "src/client/d.cpp", '#include "datefmt/d.h"\n',
     "src/client/d.cpp:1: includes datefmt/d.h, but ziz_client does not name ziz_datefmt"),
    ("include of a folder without a layer", "src/client/g.cpp", '#include "gadgets/g.h"\n',
     "src/client/g.cpp:1: includes gadgets/g.h: gadgets has no layer"),
    ("folder without a layer", "src/gadgets/g.h", "\n", "src/gadgets: the folder has no layer"),
    ("public header includes src", "include/zizorevu/bad.h", '#include "os/m.h"\n',
     "include/zizorevu/bad.h:1: includes os/m.h: public headers include nothing from src/"),
    ("example includes src", "examples/bad.c", "#include <stdio.h>\n#include <client/c.h>\n",
     "examples/bad.c:2: includes client/c.h: examples include nothing from src/"),
]

# (name, start-up object, objects, what the report must hold, passes); the
# texts hold no name that g++ and clang give differently.
INIT_CASES = [
    ("one entry and constant globals", "startup",
     ["startup", "constant_init"], "one load-time entry: ", True),
    ("a global computed at load", "startup", ["startup", "constant_init", "dynamic_init"],
     "dynamic_init.cpp.o: _GLOBAL__sub_I_dynamic_init.cpp in .init_array: "
     "a dynamic initialiser outside start-up", False),
    ("a constructor function", "startup", ["startup", "constructor_attr"],
     "constructor_attr.cpp.o: run_early() in .init_array: "
     "a dynamic initialiser outside start-up", False),
    ("start-up beside an initialiser that does nothing", "startup_empty",
     ["startup_empty", "constant_init"], "one load-time entry: ", True),
    ("start-up at the default priority", "startup_default", ["startup_default"],
     "the load-time entry runs at the default priority", False),
    ("a second entry in start-up", "startup_two", ["startup_two"],
     "a second load-time entry beside ", False),
    ("no entry", "constant_init", ["constant_init"],
     "constant_init.cpp.o: no load-time entry at an explicit priority", False),
]


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def check_layers(scripts):
    failures = []
    for name, planted, text, expected in LAYER_CASES:
        root = tempfile.mkdtemp(prefix="ziz-layers-")
        try:
            files = dict(SOUND_TREE)
            if planted is not None:
                files[planted] = text
            write_tree(root, files)
            rc, out = run([sys.executable, os.path.join(scripts, "check-layers"), root])
        finally:
            shutil.rmtree(root)
        if expected is None and rc != 0:
            failures.append("check-layers, %s: failed\n%s" % (name, out))
        elif expected is not None and (rc != 1 or expected not in out.splitlines()):
            failures.append("check-layers, %s: answered %d without the line\n  %s\n%s" %
                            (name, rc, expected, out))
        elif expected is not None and len(out.splitlines()) != 2:
            failures.append("check-layers, %s: reported more than the planted edge\n%s" %
                            (name, out))
    return failures


def check_static_init(scripts, objects):
    by_name = {os.path.basename(path): path for path in objects}
    failures = []
    for name, startup, names, expected, passes in INIT_CASES:
        listed = ";".join(by_name[n + ".cpp.o"] for n in names)
        rc, out = run([sys.executable, os.path.join(scripts, "check-static-init"),
                       "--startup", "/" + startup + ".cpp.o", listed])
        if rc != (0 if passes else 1) or expected not in out:
            failures.append("check-static-init, %s: answered %d without\n  %s\n%s" %
                            (name, rc, expected, out))
    return failures


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    objects = [p for p in argv[2].split(";") if p]
    failures = check_layers(argv[1]) + check_static_init(argv[1], objects)
    for failure in failures:
        print(failure)
    total = len(LAYER_CASES) + len(INIT_CASES)
    print("selftest: %d of %d cases failed" % (len(failures), total) if failures else
          "selftest: all %d cases hold" % total)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
