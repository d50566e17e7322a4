#!/usr/bin/env python3
"""Fails on an #include that runs against the direction of the layers.

Usage: check_layers.py [--visual] [root]

Reads every #include of the sources below Source, Visual and Fx (tests may include any layer) and prints
`file:line: <layer> may not include <header>` for each one a layer may not use: a header of a layer above it, or
a framework module its library does not link. Exit status 1 when there is any.
"""

import os
import re
import sys

# Longest matching folder wins.
LAYERS = {
    "Source/Common": "common",
    "Fx": "fx",
    "Source/Core": "core",
    "Source/Platform": "platform",  # the interfaces, header only
    "Source/Platform/Linux": "platform_linux",
    "Visual": "visual",
    "Source/UI": "ui",
    "Source/App": "app",
}

MAY_INCLUDE = {
    "common": {"common"},
    "fx": {"fx", "common"},
    "core": {"core", "fx", "common"},
    "platform": {"platform", "core", "fx", "common"},
    "platform_linux": {"platform_linux", "platform", "core", "fx", "common"},
    "visual": {"visual", "common"},
    "ui": {"ui", "visual", "platform", "core", "fx", "common"},
    "app": {"app", "ui", "visual", "platform", "platform_linux", "core", "fx", "common"},
}

# The framework parts (cmake/TavelinFramework.cmake) and the modules each layer's library links.
FRAMEWORK_BASE = {"juce_core", "juce_events", "juce_audio_basics", "juce_audio_formats"}
FRAMEWORK_GUI = {"juce_data_structures", "juce_graphics", "juce_gui_basics", "juce_gui_extra", "juce_opengl"}
MODULES = {
    "common": {"juce_core"},  # the hot key's text form; its users all link the base part
    "fx": FRAMEWORK_BASE,
    "core": FRAMEWORK_BASE,
    # the window helpers take framework windows; the exclusive output is a framework device type
    "platform": FRAMEWORK_BASE | FRAMEWORK_GUI | {"juce_audio_devices"},
    "platform_linux": FRAMEWORK_BASE | FRAMEWORK_GUI | {"juce_audio_devices"},
    "visual": set(),
    # the meters' FFT; the audio device and its selector
    "ui": FRAMEWORK_BASE | FRAMEWORK_GUI | {"juce_dsp", "juce_audio_devices", "juce_audio_processors", "juce_audio_utils"},
    "app": FRAMEWORK_BASE | FRAMEWORK_GUI | {"juce_audio_devices"},
}

# ---------------------------------------------------------------------------------------------------------------
# Visual engine and scenes: they meet at the contract; the engine never includes a scene, a scene never the
# engine's internals. Keyed by folder, longest match wins.
VISUAL_RULES = True
VISUAL_PARTS = {
    "Visual/Contract": "contract",
    "Visual/Util": "util",
    "Visual/Engine": "engine",
    "Visual/Scenes": "scenes",
    # the engine's public helpers that scenes may use: the device interface and the scene shader texts
    "Visual/Engine/Render": "engine_public",
    "Visual/Engine/Render/Gl": "engine",
    "Visual/Engine/SceneShaders": "engine_public",
}
VISUAL_MAY_INCLUDE = {
    "util": {"util"},
    "contract": {"contract", "util"},
    "engine": {"engine", "engine_public", "contract", "util"},
    "engine_public": {"engine_public", "contract", "util"},
    "scenes": {"scenes", "engine_public", "contract", "util"},
}

# ---------------------------------------------------------------------------------------------------------------
# TEMPORARY: wrong-way includes that another change removes. Each entry is (including file, included header);
# delete the entry when that change has landed, so that the include cannot come back.
ALLOWED_FOR_NOW = set()

SOURCE_TOPS = ("Source", "Visual", "Fx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def part_of(path, table):
    best = None
    for folder, name in table.items():
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, name)
    return best[1] if best else None


def resolve(root, including, name):
    """The repository path a quoted include names, or None when it is not one of ours (generated headers)."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def check_file(root, path, visual_rules):
    problems = []
    layer = part_of(path, LAYERS)
    if layer is None:
        return problems
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == "<":
                module = name.split("/", 1)[0]
                if module.startswith("juce_") and "/" in name and module not in MODULES[layer]:
                    problems.append(f"{path}:{number}: {layer} may not include <{name}>")
                continue
            target = resolve(root, path, name)
            if target is None or (path, target) in ALLOWED_FOR_NOW:
                continue
            other = part_of(target, LAYERS)
            if other is not None and other not in MAY_INCLUDE[layer]:
                problems.append(f"{path}:{number}: {layer} may not include {target}")
                continue
            if visual_rules and layer == "visual" and other == "visual":
                mine = part_of(path, VISUAL_PARTS)
                theirs = part_of(target, VISUAL_PARTS)
                if mine and theirs and theirs not in VISUAL_MAY_INCLUDE[mine]:
                    problems.append(f"{path}:{number}: visual {mine} may not include {target}")
    return problems


def check_tree(root, visual_rules=VISUAL_RULES):
    problems = []
    for top in SOURCE_TOPS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".hpp", ".cpp", ".c")):
                    path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    problems += check_file(root, path, visual_rules)
    return problems


def main(argv):
    args = [a for a in argv if a != "--visual"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check_tree(root, VISUAL_RULES or "--visual" in argv)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
