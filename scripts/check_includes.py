#!/usr/bin/env python3
"""check_includes.py [ROOT]: each component under src/ (a folder with a
CMakeLists.txt that declares it by trv_cc_library) includes headers only of
itself and of the components its DEPS name, directly or through theirs.
An include of any other component (an upward one, or a sideways one not
named) is reported and the check fails. Headers outside the components
("trv_api.h", the generated "TrvVersion.h", system headers) are free."""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
src = os.path.join(root, "src")
LIBRARY = re.compile(r"trv_cc_library\((.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def components():
    """{folder relative to src: (name, [dependency names])}"""
    found = {}
    for folder, _, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt")) as f:
            text = re.sub(r"#.*", "", f.read())
        for call in LIBRARY.findall(text):
            words = call.split()
            name = words[words.index("NAME") + 1]
            deps = []
            if "DEPS" in words:
                for w in words[words.index("DEPS") + 1:]:
                    if w.isupper():
                        break
                    deps.append(w[len("trv_"):] if w.startswith("trv_") else w)
            found[os.path.relpath(folder, src)] = (name, deps)
    return found


def main():
    comps = components()
    by_name = {name: folder for folder, (name, _) in comps.items()}
    allowed = {}
    for folder, (name, _) in comps.items():
        seen, todo = {name}, [name]
        while todo:
            for dep in comps[by_name[todo.pop()]][1]:
                if dep in by_name and dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        allowed[folder] = {by_name[n] for n in seen}
    # The longest folder first, so that api/x is not taken for api.
    folders = sorted(comps, key=len, reverse=True)
    faults = []
    for folder in comps:
        base = os.path.join(src, folder)
        for dirpath, dirnames, files in os.walk(base):
            rel = os.path.relpath(dirpath, src)
            if rel != folder and rel in comps:
                continue  # a component of its own
            for fname in sorted(files):
                if not fname.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, fname)
                with open(path, errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    owner = next((c for c in folders if inc.startswith(c + "/")), None)
                    if owner is not None and owner not in allowed[folder]:
                        line = text[:text.find(inc)].count("\n") + 1
                        faults.append(f"src/{os.path.relpath(path, src)}:{line}: includes \"{inc}\" of "
                                      f"{comps[owner][0]}, which {comps[folder][0]} does not depend on")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) across component boundaries: name the component in DEPS or move the code")
        return 1
    print(f"{len(comps)} components include only what their DEPS name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
