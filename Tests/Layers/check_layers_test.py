#!/usr/bin/env python3
"""The layer check on small trees: each case writes one including file beside the headers it names."""

import os
import subprocess
import sys
import tempfile

script = sys.argv[1]

# (including file, its include line, expected message or None when the include is allowed)
CASES = [
    ("Source/Core/Eq/A.cpp", '#include "Source/UI/B.h"', "Source/Core/Eq/A.cpp:1: core may not include Source/UI/B.h"),
    ("Source/Core/A.h", '#include "../UI/B.h"', "Source/Core/A.h:1: core may not include Source/UI/B.h"),
    ("Fx/A.cpp", '#include "Source/Core/C.h"', "Fx/A.cpp:1: fx may not include Source/Core/C.h"),
    ("Source/Core/A.cpp", '#include "Source/Platform/P.h"', "Source/Core/A.cpp:1: core may not include Source/Platform/P.h"),
    ("Source/Core/A.cpp", "#include <juce_gui_basics/juce_gui_basics.h>",
     "Source/Core/A.cpp:1: core may not include <juce_gui_basics/juce_gui_basics.h>"),
    ("Visual/Engine/A.cpp", '#include "Source/Core/C.h"', "Visual/Engine/A.cpp:1: visual may not include Source/Core/C.h"),
    ("Source/UI/A.cpp", '#include "Source/Platform/Linux/L.h"',
     "Source/UI/A.cpp:1: ui may not include Source/Platform/Linux/L.h"),
    ("Source/UI/A.cpp", '#include "Source/Core/C.h"', None),
    ("Source/UI/A.cpp", '#include "Source/Platform/P.h"', None),
    ("Source/Platform/Linux/A.cpp", '#include "../P.h"', None),
    ("Source/App/A.cpp", '#include "Source/UI/B.h"', None),
    ("Source/Core/A.cpp", '#include "TavelinData.h"', None),  # generated, not one of ours
    ("Source/Core/A.cpp", "#include <juce_audio_formats/juce_audio_formats.h>", None),
    ("Source/Core/Settings/AppSettings.cpp", '#include "Source/Platform/Hotkey.h"',
     "Source/Core/Settings/AppSettings.cpp:1: core may not include Source/Platform/Hotkey.h"),
    ("Source/Core/A.cpp", '#include "Source/Common/R.h"', None),
    ("Visual/Engine/A.cpp", '#include "Source/Common/R.h"', None),
    ("Source/Common/A.h", '#include "Source/Core/C.h"', "Source/Common/A.h:1: common may not include Source/Core/C.h"),
    ("Visual/Engine/Frame/A.cpp", '#include "Visual/Contract/S.h"', None),
    ("Visual/Engine/Frame/A.cpp", '#include "Visual/Scenes/X.h"',
     "Visual/Engine/Frame/A.cpp:1: visual engine may not include Visual/Scenes/X.h"),
    ("Visual/Scenes/A.cpp", '#include "Visual/Engine/Render/RenderDevice.h"', None),
    ("Visual/Scenes/A.cpp", '#include "Visual/Engine/Analysis/Internal.h"',
     "Visual/Scenes/A.cpp:1: visual scenes may not include Visual/Engine/Analysis/Internal.h"),
    ("Visual/Contract/A.h", '#include "Visual/Engine/Analysis/Internal.h"',
     "Visual/Contract/A.h:1: visual contract may not include Visual/Engine/Analysis/Internal.h"),
]

HEADERS = ["Source/UI/B.h", "Source/Core/C.h", "Source/Platform/P.h", "Source/Platform/Hotkey.h",
           "Source/Platform/Linux/L.h", "Source/Common/R.h", "Visual/Contract/S.h", "Visual/Scenes/X.h",
           "Visual/Engine/Render/RenderDevice.h", "Visual/Engine/Analysis/Internal.h"]

failures = 0
for including, line, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        for path, text in [(h, "#pragma once\n") for h in HEADERS] + [(including, line + "\n")]:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
        want = (1, expected + "\n") if expected else (0, "")
        if (run.returncode, run.stdout) != want:
            failures += 1
            print(f"{including}: {line}\n  expected {want!r}\n  got      {(run.returncode, run.stdout)!r}")
sys.exit(1 if failures else 0)
