#!/usr/bin/env python3
"""Fails when a source file includes a folder of ours that its module does not build on.

Usage: check_layers.py <source root> <module list>

The module list is written by CMake (vellumark_write_module_list): one line per module,
"name=folder:dep,dep:test_dep,test_dep[:test-only]" (the fields after the dependencies may be
missing). A file in a module's folder may include headers of that folder, of the folders of
its declared dependencies, and (in tests only) of core/testing and of the folders of its test
dependencies. Every file of a test-only module (the parts of a test program) counts as a test. Every
include of the form "top/folder/file.h", where "top/folder" is some module's folder, is
checked; includes of outside libraries are not ours to check.

The store owns its SQL: outside tests, no file under desktop/ includes core/base/sqlite.h (the
statements are named functions of core, each with its contract), and none runs a statement
through a connection it reaches another way (the store's conn()): no call of a connection's
statement methods and no literal that opens with an SQL statement.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TESTING = "core/testing"
SQL_HEADER = "core/base/sqlite.h"
SQL_FREE_TOP = "desktop"
# A connection's methods that take SQL text, called on anything.
SQL_CALL = re.compile(r'(?:\.|->)\s*(exec|execute|prepare|prepare_cached|query_int)\s*\(')
# A string literal that opens with a statement.
SQL_TEXT = re.compile(r'"\s*(SELECT\s|INSERT\s+(OR\s+\w+\s+)?INTO\s|DELETE\s+FROM\s|UPDATE\s+\w+\s+SET\s'
                      r'|REPLACE\s+INTO\s|CREATE\s|DROP\s|ALTER\s+TABLE\s|PRAGMA\s|WITH\s+\w+\s*(\(|AS\b))')


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    modules = {}
    for line in pathlib.Path(sys.argv[2]).read_text().splitlines():
        if not line.strip():
            continue
        name, rest = line.split("=", 1)
        folder, deps, *more = rest.split(":")
        test_deps = more[0] if more else ""
        test_only = len(more) > 1 and more[1] == "test-only"
        modules[name] = (folder, [d for d in deps.split(",") if d],
                         [d for d in test_deps.split(",") if d], test_only)
    folder_of = {name: folder for name, (folder, _, _, _) in modules.items()}
    module_of_folder = {folder: name for name, folder in folder_of.items()}

    tops = {folder.split("/")[0] for folder in folder_of.values()}

    def files_of(folder):
        # A module's files are those under its folder, less the folders of other modules.
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            owner = str(path.parent.relative_to(root))
            while owner not in module_of_folder and "/" in owner:
                owner = owner.rsplit("/", 1)[0]
            if owner == folder:
                yield path

    problems = []
    for name, (folder, deps, test_deps, test_only) in sorted(modules.items()):
        allowed = {folder} | {folder_of[d] for d in deps if d in folder_of}
        allowed_in_tests = allowed | {folder_of[d] for d in test_deps if d in folder_of}
        unknown = [d for d in deps + test_deps if d not in folder_of]
        if unknown:
            problems.append(f"{folder}: declares unknown modules {unknown}")
        for path in files_of(folder):
            is_test = test_only or path.stem.endswith("_test")
            text = path.read_text(errors="replace")
            if not is_test and folder.split("/")[0] == SQL_FREE_TOP:
                for number, line in enumerate(text.splitlines(), 1):
                    code = line.split("//", 1)[0]
                    if SQL_CALL.search(code) or SQL_TEXT.search(code):
                        problems.append(f"{path.relative_to(root)}:{number}: runs SQL of its own: "
                                        "the store's statements are functions of core")
            for target in INCLUDE.findall(text):
                if target == SQL_HEADER and not is_test and folder.split("/")[0] == SQL_FREE_TOP:
                    problems.append(f"{path.relative_to(root)}: includes {target}: the store's "
                                    "statements are functions of core")
                    continue
                parent = str(pathlib.PurePosixPath(target).parent)
                if parent == TESTING:
                    if not is_test:
                        problems.append(f"{path.relative_to(root)}: only tests may include {target}")
                    continue
                if parent in module_of_folder and parent not in (allowed_in_tests if is_test else allowed):
                    problems.append(
                        f"{path.relative_to(root)}: includes {target}, but module '{name}' "
                        f"does not build on '{module_of_folder[parent]}'")
                elif parent not in module_of_folder and parent.split("/")[0] in tops:
                    problems.append(f"{path.relative_to(root)}: includes {target}, which is in no module")
    for p in problems:
        print(p)
    print(f"{len(modules)} modules checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
